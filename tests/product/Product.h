// The product as an install leaves it on a machine, and what its removal must leave alone. Planted
// into a scratch prefix by plant-product.exe (the demo) and by the end-to-end tests; listed by
// inventory.exe. Failures throw std::runtime_error.
#pragma once

#include <string>
#include <vector>

namespace product {

struct Item {
    std::string label; // what and where, in code page 949
    bool present;
};
using Inventory = std::vector<Item>;

// Every trace of the product, each with whether it is on the machine now. On 64-bit Windows they
// include a second install in the other Program Files folder and the product's registry entries and
// System-folder files in the other half of Windows (the 64-bit view for a 32-bit program, the 32-bit
// view for a 64-bit one), as the other kind of installer leaves them: the names are the product's.
Inventory Traces();
// Things beside the product that its removal must not touch.
Inventory Survivors();

// The Windows and System folders as this program sees them (a 32-bit program on 64-bit Windows: its
// own System folder), without a trailing backslash.
std::string WindowsFolder();
std::string SystemFolder();

// Both take the folder that holds the built stand-ins (product_standin.exe, window_host.exe,
// zidoveza.ocx; the 32-bit build also product_standin64.exe). PlantProduct starts the product's
// program and a browser window; they outlive the caller.
void PlantProduct(const std::string& helperFolder);
void PlantSurvivors(const std::string& helperFolder);

// Where the browser stand-in records each close request it receives, one line per request.
std::string BrowserCloseRecord();

// "present"/"absent" lines under a heading.
std::string Format(const std::string& heading, const Inventory& inventory);

} // namespace product
