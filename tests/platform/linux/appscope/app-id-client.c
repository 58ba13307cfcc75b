/*
 * Opens one Wayland toplevel window under the application id given as its argument and keeps it
 * until the process is ended or the connection fails. main binds the globals the compositor
 * announces, makes the buffer and then commits the surface without it. The compositor answers with
 * a configure event, and only its handler attaches the buffer, which makes the window appear. The
 * callbacks share the file's static variables, so buffer and surface must be set before events are
 * dispatched.
 */
#define _GNU_SOURCE
// A Wayland window that names its application: app-id-client APP_ID. It shows an empty buffer
// until it is ended.
#include "xdg-shell-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

// Filled by global() during the first round trip; one that stays null was not offered.
static struct wl_compositor* compositor;
static struct wl_shm* shm;
static struct xdg_wm_base* wm_base;
static struct wl_buffer* buffer;
static struct wl_surface* surface;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_compositor_interface.name) == 0) {
        compositor = wl_registry_bind(registry, name, &wl_compositor_interface, 4);
    } else if (strcmp(interface, wl_shm_interface.name) == 0) {
        shm = wl_registry_bind(registry, name, &wl_shm_interface, 1);
    } else if (strcmp(interface, xdg_wm_base_interface.name) == 0) {
        wm_base = wl_registry_bind(registry, name, &xdg_wm_base_interface, 1);
    }
}
// Has nothing to do but must exist: libwayland aborts on an event whose listener entry is null.
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static void ping(void* data, struct xdg_wm_base* base, uint32_t serial) {
    (void)data;
    // Returns the same serial; a client that stays silent may be taken for hung.
    xdg_wm_base_pong(base, serial);
}
static const struct xdg_wm_base_listener wm_base_listener = {ping};

static void surface_configure(void* data, struct xdg_surface* xdg_surface, uint32_t serial) {
    (void)data;
    // The configure must be acknowledged before the commit that answers it.
    xdg_surface_ack_configure(xdg_surface, serial);
    wl_surface_attach(surface, buffer, 0, 0);
    wl_surface_commit(surface);
}
static const struct xdg_surface_listener surface_listener = {surface_configure};

static struct wl_buffer* make_buffer(int width, int height) {
    // Four bytes a pixel: 64 by 64 gives a stride of 256 and a size of 16384.
    const int stride = width * 4, size = stride * height;
    const int fd = memfd_create("app-id-client", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        return NULL;
    }
    struct wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    struct wl_buffer* made =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, and libwayland has duplicated the descriptor for
    // sending, so both can go.
    wl_shm_pool_destroy(pool);
    close(fd);
    return made;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s APP_ID\n", argv[0]);
        return 2;
    }
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    // Returns once the compositor has announced its globals, so the check below sees them all.
    wl_display_roundtrip(display);
    if (!compositor || !shm || !wm_base) {
        fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
        return 1;
    }
    xdg_wm_base_add_listener(wm_base, &wm_base_listener, NULL);
    buffer = make_buffer(64, 64);
    surface = wl_compositor_create_surface(compositor);
    struct xdg_surface* xdg_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(xdg_surface, &surface_listener, NULL);
    struct xdg_toplevel* toplevel = xdg_surface_get_toplevel(xdg_surface);
    // Set before the first commit, so the id is known by the time the window appears.
    xdg_toplevel_set_app_id(toplevel, argv[1]);
    xdg_toplevel_set_title(toplevel, argv[1]);
    wl_surface_commit(surface);
    while (wl_display_dispatch(display) >= 0) {
    }
    return 0;
}
