// 岚帆管家: the program entry.
#include "shell/shell.hpp"

int main() {
    lanfan::shell::program_entry();
}
