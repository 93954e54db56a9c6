// Plants the product into the prefix it runs in, as an install leaves it, with the things its removal
// must leave alone beside it. The stand-ins it starts keep running after it ends.
//   plant-product.exe            product and survivors
//   plant-product.exe --product  the product only
#include "tests/product/Product.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

int main(int argc, char** argv) {
    char self[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string folder = self;
    folder.erase(folder.find_last_of('\\') + 1);
    const bool productOnly = argc > 1 && std::string(argv[1]) == "--product";
    try {
        if (!productOnly)
            product::PlantSurvivors(folder);
        product::PlantProduct(folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "plant-product: %s\n", error.what());
        return 1;
    }
    std::printf("plant-product: the product is installed%s\n", productOnly ? "" : ", with its neighbours");
    return 0;
}
