// The command line as UTF-8. Windows hands a narrow main() its arguments in the ANSI code page,
// where letters outside it are lost ("Anlage Jürgen" survives, "Łódź" does not); the wide
// command line holds them all. Elsewhere the arguments are passed on as they came.
#pragma once

#include <string>
#include <vector>

namespace zeloe::tools {

class Utf8Arguments {
  public:
    Utf8Arguments(int argc, char** argv);
    int Count() const { return static_cast<int>(pointers_.size()) - 1; }
    char** Values() { return pointers_.data(); }

  private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

}  // namespace zeloe::tools
