// 岚帆管家: the program entry.
#include "base/allocator.hpp"
#include "shell/shell.hpp"

int main() {
    lanfan::tune_allocator();
    lanfan::shell::program_entry();
}
