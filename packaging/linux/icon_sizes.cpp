// Build step: scales the product's icon to the sizes of the desktop's icon theme.
// Usage: lanfan-icon-sizes INPUT.png OUTPUT_DIR NAME SIZE...
// Writes OUTPUT_DIR/<SIZE>x<SIZE>/apps/NAME.png for every SIZE.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: lanfan-icon-sizes INPUT.png OUTPUT_DIR NAME SIZE...\n";
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* source = gdk_pixbuf_new_from_file(argv[1], &error);
    if (source == nullptr) {
        std::cerr << "lanfan-icon-sizes: " << argv[1] << ": " << (error ? error->message : "unreadable") << "\n";
        return 1;
    }
    int status = 0;
    for (int i = 4; i < argc && status == 0; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0) {
            std::cerr << "lanfan-icon-sizes: bad size " << argv[i] << "\n";
            status = 2;
            break;
        }
        const std::string edge = std::to_string(size);
        const std::filesystem::path dir = std::filesystem::path(argv[2]) / (edge + "x" + edge) / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        const std::string out = (dir / (std::string(argv[3]) + ".png")).string();
        GdkPixbuf* scaled = gdk_pixbuf_get_width(source) == size && gdk_pixbuf_get_height(source) == size
                                ? GDK_PIXBUF(g_object_ref(source))
                                : gdk_pixbuf_scale_simple(source, size, size, GDK_INTERP_HYPER);
        if (scaled == nullptr || !gdk_pixbuf_save(scaled, out.c_str(), "png", &error, nullptr)) {
            std::cerr << "lanfan-icon-sizes: " << out << ": " << (error ? error->message : "cannot scale") << "\n";
            status = 1;
        }
        if (scaled != nullptr) g_object_unref(scaled);
    }
    if (error != nullptr) g_error_free(error);
    g_object_unref(source);
    return status;
}
