.pragma library

// The symbol names the views and the core use (plain names of this program's own, saying what is
// shown), drawn as glyphs of the Material Icons font. Each entry keeps the font's ligature name
// (for reading) and its code point (what is drawn: a code point never falls back to spelling the
// name out when ligatures are unavailable).
var table = {
    "add": { ligature: "add", code: 0xe145 },
    "app": { ligature: "apps", code: 0xe5c3 },
    "arrow": { ligature: "arrow_forward", code: 0xe5c8 },
    "check": { ligature: "check", code: 0xe5ca },
    "clear": { ligature: "cancel", code: 0xe5c9 },
    "close": { ligature: "close", code: 0xe5cd },
    "delete": { ligature: "delete", code: 0xe872 },
    "expand": { ligature: "expand_more", code: 0xe5cf },
    "export": { ligature: "ios_share", code: 0xe6b8 },
    "folder": { ligature: "folder", code: 0xe2c7 },
    "import": { ligature: "save_alt", code: 0xe171 },
    "keyboard": { ligature: "keyboard", code: 0xe312 },
    "list": { ligature: "format_list_bulleted", code: 0xe241 },
    "macro": { ligature: "bolt", code: 0xea0b },
    "mouse": { ligature: "mouse", code: 0xe323 },
    "options": { ligature: "tune", code: 0xe429 },
    "pause": { ligature: "pause", code: 0xe034 },
    "permission": { ligature: "back_hand", code: 0xe764 },
    "play": { ligature: "play_arrow", code: 0xe037 },
    "power": { ligature: "power_settings_new", code: 0xe8ac },
    "recording": { ligature: "graphic_eq", code: 0xe1b8 },
    "scroll": { ligature: "swap_vert", code: 0xe8d5 },
    "search": { ligature: "search", code: 0xe8b6 },
    "settings": { ligature: "settings", code: 0xe8b8 },
    "shortcut": { ligature: "keyboard_command_key", code: 0xeae7 },
    "terminal": { ligature: "terminal", code: 0xeb8e },
    "text": { ligature: "text_fields", code: 0xe262 },
    "warning": { ligature: "warning", code: 0xe002 },
    "web": { ligature: "explore", code: 0xe87a }
};

function has(name) {
    return typeof name === "string" && Object.prototype.hasOwnProperty.call(table, name);
}

function names() {
    return Object.keys(table).sort();
}

function ligature(name) {
    return has(name) ? table[name].ligature : "";
}

// The text to draw for a symbol name; empty for an unknown one.
function glyph(name) {
    return has(name) ? String.fromCodePoint(table[name].code) : "";
}
