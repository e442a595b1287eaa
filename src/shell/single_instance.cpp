#include "shell/single_instance.hpp"

namespace lanfan::shell {

Instance claim_instance(const std::string& identifier, GCallback on_activate, gpointer data) {
    if (!g_application_id_is_valid(identifier.c_str())) return {};
    GtkApplication* application = gtk_application_new(identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    if (application == nullptr) return {};
    g_signal_connect(application, "activate", on_activate, data);

    // Without a session bus GLib registers the application as a process of its own (no error).
    // A bus that refuses the name or does not answer gives an error: the program then runs
    // without an application object rather than not at all.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
        if (error != nullptr) g_error_free(error);
        g_object_unref(application);
        return {};
    }
    if (g_application_get_is_remote(G_APPLICATION(application))) return {InstanceRole::Remote, application};
    const bool on_bus = g_application_get_dbus_connection(G_APPLICATION(application)) != nullptr;
    return {on_bus ? InstanceRole::Primary : InstanceRole::Lone, application};
}

void hand_over(const Instance& instance) {
    if (instance.role != InstanceRole::Remote || instance.application == nullptr) return;
    GApplication* application = G_APPLICATION(instance.application);
    // The request carries this start's startup-notification id, so the running program may take
    // the focus for its window.
    g_application_activate(application);
    if (GDBusConnection* bus = g_application_get_dbus_connection(application)) {
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    }
}

}  // namespace lanfan::shell
