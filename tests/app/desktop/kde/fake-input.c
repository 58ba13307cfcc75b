/* A pointer and a keyboard for KWin without input devices, through its fake-input protocol (the
 * one KDE Connect uses). KWin offers the protocol only to a program whose .desktop file lists it
 * in X-KDE-Wayland-Interfaces.
 *   fake-input
 * Reads commands from stdin, one a line, and answers each with "ok" (or "error") once KWin has
 * it: the device then stays on the seat, as a mouse does, for the whole test.
 *   move X Y     the pointer to X Y (screen pixels)
 *   click B      press and release button B (1 primary, 2 middle, 3 secondary)
 *   key NAME     press and release the key that gives the X keysym NAME (e.g. Escape)
 */
#include "fake-input-client-protocol.h"

#include <stdio.h>
#include <string.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

enum { buttonLeft = 0x110, buttonRight = 0x111, buttonMiddle = 0x112 };
enum { released = 0, pressed = 1 };
/* evdev key codes are xkb key codes less this. */
enum { evdevOffset = 8 };

static struct org_kde_kwin_fake_input* fakeInput;
static uint32_t fakeInputVersion;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0) {
        fakeInputVersion = version < 4 ? version : 4;
        fakeInput =
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, fakeInputVersion);
    }
}

static void globalRemove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = {global, globalRemove};

/* The first key of the default (US) layout whose unshifted level gives the keysym. */
static int keyCodeFor(struct xkb_keymap* keymap, const char* name) {
    xkb_keysym_t wanted = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol) {
        return -1;
    }
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* syms = NULL;
        int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == wanted && code >= evdevOffset) {
                return (int)(code - evdevOffset);
            }
        }
    }
    return -1;
}

static int run(struct xkb_keymap* keymap, const char* line) {
    char word[32];
    char name[64];
    double x;
    double y;
    int button;
    if (sscanf(line, "%31s", word) != 1) {
        return -1;
    }
    if (strcmp(word, "move") == 0 && sscanf(line, "%*s %lf %lf", &x, &y) == 2) {
        if (fakeInputVersion < 3) {
            return -1;
        }
        org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_double(x),
                                                        wl_fixed_from_double(y));
        return 0;
    }
    if (strcmp(word, "click") == 0 && sscanf(line, "%*s %d", &button) == 1) {
        uint32_t code = button == 3 ? buttonRight : button == 2 ? buttonMiddle : buttonLeft;
        org_kde_kwin_fake_input_button(fakeInput, code, pressed);
        org_kde_kwin_fake_input_button(fakeInput, code, released);
        return 0;
    }
    if (strcmp(word, "key") == 0 && sscanf(line, "%*s %63s", name) == 1) {
        int code = keymap && fakeInputVersion >= 4 ? keyCodeFor(keymap, name) : -1;
        if (code < 0) {
            return -1;
        }
        org_kde_kwin_fake_input_keyboard_key(fakeInput, (uint32_t)code, pressed);
        org_kde_kwin_fake_input_keyboard_key(fakeInput, (uint32_t)code, released);
        return 0;
    }
    return -1;
}

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "fake-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        fprintf(stderr,
                "fake-input: KWin does not offer org_kde_kwin_fake_input to this program\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Brindlewave desktop test",
                                         "moves and clicks the pointer of a headless test session");
    wl_display_roundtrip(display);

    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    struct xkb_keymap* keymap =
        context ? xkb_keymap_new_from_names(context, NULL, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;

    setvbuf(stdout, NULL, _IOLBF, 0);
    char line[256];
    int status = 0;
    while (fgets(line, sizeof line, stdin)) {
        int result = run(keymap, line);
        if (wl_display_roundtrip(display) < 0) {
            fprintf(stderr, "fake-input: lost the Wayland display\n");
            status = 1;
            break;
        }
        puts(result == 0 ? "ok" : "error");
    }
    if (keymap) {
        xkb_keymap_unref(keymap);
    }
    if (context) {
        xkb_context_unref(context);
    }
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return status;
}
