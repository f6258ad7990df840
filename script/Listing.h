#pragma once
#include <string>

namespace Script {

class Compiler;

// The linear intermediate code as text, one instruction a line, jump targets labelled
// "L<n>:" and temporaries written "t<k>".
std::string ListCode(const Compiler& compiler);
// The global variables in slot order with their initial values.
std::string ListVariables(const Compiler& compiler);

}  // namespace Script
