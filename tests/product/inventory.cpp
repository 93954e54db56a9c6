// Lists every trace of the product in the prefix it runs in, and the neighbours its removal must
// leave alone, each present or absent.
//   inventory.exe                 list
//   inventory.exe --removed       list, and exit 1 unless every trace is gone and every neighbour is there
#include "tests/product/Product.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    const product::Inventory traces = product::Traces();
    const product::Inventory survivors = product::Survivors();
    std::fputs(product::Format("Traces of the product:", traces).c_str(), stdout);
    std::fputs(product::Format("Neighbours that must stay:", survivors).c_str(), stdout);
    if (argc > 1 && std::string(argv[1]) == "--removed") {
        for (const auto& item : traces)
            if (item.present)
                return 1;
        for (const auto& item : survivors)
            if (!item.present)
                return 1;
    }
    return 0;
}
