#pragma once
// One window per user session. The program registers its application identifier on the session
// bus; a second start in the same session finds the first one there, asks it to bring its window
// to the front and ends. Without a reachable session bus every start runs on its own.

#include <gtk/gtk.h>

#include <string>

namespace lanfan::shell {

enum class InstanceRole {
    Primary,   // owns the identifier on the session bus; later starts hand over to it
    Lone,      // runs on its own: no session bus, or the registration failed
    Remote,    // another process of this session owns the identifier
};

struct Instance {
    InstanceRole role = InstanceRole::Lone;
    // The registered application (Primary, or Lone without a bus; nullptr when the registration
    // failed). Windows added to it carry the identifier as their application id.
    GtkApplication* application = nullptr;
};

// Registers the application `identifier` on the session bus. Needs GTK to be initialised.
// `on_activate` runs on the main thread whenever a later start hands over to this process.
Instance claim_instance(const std::string& identifier, GCallback on_activate, gpointer data);

// From a Remote instance: asks the running program to bring its window to the front, and waits
// until the request has left this process.
void hand_over(const Instance& instance);

}  // namespace lanfan::shell
