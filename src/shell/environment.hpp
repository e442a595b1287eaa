#pragma once
// Toolkit settings made before GTK and the web-view runtime start. The window never draws with
// OpenGL (the web view paints without hardware acceleration and hands finished pictures over),
// yet GDK would open GLX to choose a visual and WebKit an EGL display, each of which loads Mesa
// and, on machines without a GPU driver, its LLVM-based software renderer: about 50 MB and a few
// hundred milliseconds of start-up. A value the user has set is left as it is, and each setting
// is taken back once it has done its work, so programs started later (the accounts' browsers)
// see the environment the program was given.
// Threads: the settings are made first thing at start-up, while the process has no other thread.
// They are taken back while other threads run (the task workers, GLib's and the session bus's
// threads, which may call getenv), with unsetenv only: it moves entries within the environment's
// array and never reallocates or frees it, so a getenv on another thread at that moment cannot
// read freed memory.

#include <string>
#include <vector>

namespace lanfan::shell {

class ToolkitEnvironment {
public:
    // GDK's GL: off for this process and for the web-view processes, which open the display as
    // well and never draw pages with it.
    static constexpr const char* kGdkGl = "GDK_GL";
    // The EGL dispatcher reads this once, at the first EGL call: naming no vendor file leaves
    // the web-view runtime of this process without an EGL display. Only for this process: the
    // web content process needs its EGL display.
    static constexpr const char* kEglVendors = "__EGL_VENDOR_LIBRARY_FILENAMES";

    ToolkitEnvironment();
    ToolkitEnvironment(const ToolkitEnvironment&) = delete;
    ToolkitEnvironment& operator=(const ToolkitEnvironment&) = delete;
    // Takes back every setting still in force.
    ~ToolkitEnvironment();

    // Takes back one setting made here; nothing when the user had given the variable.
    void restore(const char* name);

private:
    void set_unless_given(const char* name, const char* value);
    std::vector<std::string> set_;
};

}  // namespace lanfan::shell
