// A GUI program linked against the compiler's shared C++ runtime, which Pairscope must
// never need: the PE check is expected to name libstdc++-6.dll in it.
#include <windows.h>

#include <stdexcept>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    try {
        if (commandLine == nullptr) throw std::runtime_error("no command line");
        return static_cast<int>(std::string(commandLine).size());
    } catch (const std::exception&) {
        return 1;
    }
}
