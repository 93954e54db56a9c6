// The text of a stored form description, read into a tree:
//
//   object frmMain: TfrmMain        a component: its name and class
//     Caption = 'Text'              a string (UTF-8 in the text; '' stands for one ')
//     Left = 8                      an integer
//     BorderStyle = bsSingle        an identifier
//     BorderIcons = [biSystemMenu]  a set of identifiers
//     Font.Height = -11             a property of a property
//     OnShow = FormShow             an event entry: the name of a handler
//     object Label1: TLabel         a component owned by the one above
//       ...
//     end
//   end
//
// Strings come out as code page 949 bytes, the code page of every text of the program, whatever
// the system's own code page.
#pragma once

#include "classlib/Classes.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace classlib {

struct TObjectDescription {
    std::string name;
    std::string className;
    int line = 0;
    std::vector<std::pair<std::string, TPropertyValue>> properties;
    std::vector<TObjectDescription> children;
};

// Raises EReadError, with the line, for text that does not follow the form above.
TObjectDescription ParseFormDescription(std::string_view text);

} // namespace classlib
