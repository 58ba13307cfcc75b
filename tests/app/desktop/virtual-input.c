/* A mouse and a keyboard for a wlroots compositor without input devices: the compositor's
 * virtual-pointer and virtual-keyboard protocols, as real devices on its seat would.
 *   virtual-input WIDTH HEIGHT [COMMAND...]
 * WIDTH x HEIGHT is the whole output layout. Without commands it reads them from stdin, one a
 * line, and answers each with "ok" (or "error"): the devices then stay on the seat, as real ones
 * do, and clients that only take input once the seat has a pointer get it.
 * Commands run in order:
 *   move X Y     the pointer to X Y (layout pixels)
 *   click B      press and release button B (1 primary, 2 middle, 3 secondary)
 *   press B, release B
 *   key NAME     press and release the key of keysym NAME (e.g. Escape) in a US layout
 *   wait MS      a pause, e.g. between the clicks of a double click
 * The keyboard has the standard keymap (evdev rules, pc105, us), as a real one would: Xwayland
 * reads its clients' keys through it.
 */
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

enum { buttonLeft = 0x110, buttonRight = 0x111, buttonMiddle = 0x112 };

static struct wl_seat* seat;
static struct zwlr_virtual_pointer_manager_v1* manager;
static struct zwp_virtual_keyboard_manager_v1* keyboard_manager;
static struct zwp_virtual_keyboard_v1* keyboard;
static struct xkb_keymap* keymap;
static uint32_t width;
static uint32_t height;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
    (void)data;
    (void)version;
    if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL) {
        seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
    } else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        manager = wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
    } else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        keyboard_manager =
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
    }
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static uint32_t button_code(const char* text) {
    switch (atoi(text)) {
    case 2:
        return buttonMiddle;
    case 3:
        return buttonRight;
    default:
        return buttonLeft;
    }
}

static void sleep_ms(long ms) {
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&pause, NULL);
}

/* The keyboard with the standard keymap, shared with the compositor through a memory file. */
static int setup_keyboard(void) {
    struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const struct xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    keymap = context != NULL
                 ? xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
                 : NULL;
    if (keymap == NULL) {
        fprintf(stderr, "virtual-input: no keymap\n");
        return -1;
    }
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    const size_t size = strlen(text) + 1;
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != (ssize_t)size) {
        fprintf(stderr, "virtual-input: cannot share the keymap\n");
        return -1;
    }
    free(text);
    keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager, seat);
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
    close(fd);
    return 0;
}

/* The evdev code of the key whose first level is `name`'s keysym; 0 when there is none. */
static uint32_t key_code(const char* name) {
    const xkb_keysym_t wanted = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol) {
        return 0;
    }
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
         code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* syms = NULL;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms);
        for (int i = 0; i < count; ++i) {
            if (syms[i] == wanted) {
                return code - 8; // XKB keycodes are evdev codes plus 8
            }
        }
    }
    return 0;
}

/* Runs the command at words[0]; returns how many words it took, 0 when it cannot read it. */
static int run(struct wl_display* display, struct zwlr_virtual_pointer_v1* pointer, char** words,
               int count) {
    const char* command = words[0];
    int used = 0;
    if (strcmp(command, "move") == 0 && count >= 3) {
        const uint32_t x = (uint32_t)atoi(words[1]);
        const uint32_t y = (uint32_t)atoi(words[2]);
        zwlr_virtual_pointer_v1_motion_absolute(pointer, now_ms(), x, y, width, height);
        zwlr_virtual_pointer_v1_frame(pointer);
        used = 3;
    } else if ((strcmp(command, "click") == 0 || strcmp(command, "press") == 0 ||
                strcmp(command, "release") == 0) &&
               count >= 2) {
        const uint32_t button = button_code(words[1]);
        if (strcmp(command, "release") != 0) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), button,
                                           WL_POINTER_BUTTON_STATE_PRESSED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        if (strcmp(command, "click") == 0) {
            wl_display_roundtrip(display);
            sleep_ms(40);
        }
        if (strcmp(command, "press") != 0) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), button,
                                           WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        used = 2;
    } else if (strcmp(command, "key") == 0 && count >= 2 && keyboard != NULL) {
        const uint32_t key = key_code(words[1]);
        if (key != 0) {
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key, WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_display_roundtrip(display);
            sleep_ms(20);
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key, WL_KEYBOARD_KEY_STATE_RELEASED);
            used = 2;
        }
    } else if (strcmp(command, "wait") == 0 && count >= 2) {
        wl_display_roundtrip(display);
        sleep_ms(atol(words[1]));
        used = 2;
    }
    wl_display_roundtrip(display);
    return used;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr,
                "usage: %s WIDTH HEIGHT [move X Y | click B | press B | release B | key NAME | "
                "wait MS...]\n",
                argv[0]);
        return 2;
    }
    width = (uint32_t)atoi(argv[1]);
    height = (uint32_t)atoi(argv[2]);
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "virtual-input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    wl_display_roundtrip(display);
    if (manager == NULL || keyboard_manager == NULL || seat == NULL) {
        fprintf(stderr, "virtual-input: the compositor offers no virtual pointer or keyboard\n");
        return 1;
    }
    if (setup_keyboard() != 0) {
        return 1;
    }
    struct zwlr_virtual_pointer_v1* pointer =
        zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);

    if (argc > 3) {
        for (int i = 3; i < argc;) {
            const int used = run(display, pointer, argv + i, argc - i);
            if (used == 0) {
                fprintf(stderr, "virtual-input: cannot read \"%s\"\n", argv[i]);
                return 2;
            }
            i += used;
        }
    } else {
        // One command a line; "ok" answers each once the compositor has it.
        char line[256];
        while (fgets(line, sizeof line, stdin) != NULL) {
            char* words[4];
            int count = 0;
            for (char* word = strtok(line, " \t\n"); word != NULL && count < 4;
                 word = strtok(NULL, " \t\n")) {
                words[count++] = word;
            }
            const int used = count > 0 ? run(display, pointer, words, count) : 0;
            puts(used == count && used > 0 ? "ok" : "error");
            fflush(stdout);
        }
    }
    zwp_virtual_keyboard_v1_destroy(keyboard);
    zwlr_virtual_pointer_v1_destroy(pointer);
    zwlr_virtual_pointer_manager_v1_destroy(manager);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
