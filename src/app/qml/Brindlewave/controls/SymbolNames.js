.pragma library

// The symbol names the views use, drawn as glyphs of the Material Icons font. Each entry keeps
// the font's ligature name (for reading) and its code point (what is drawn: a code point never
// falls back to spelling the name out when ligatures are unavailable).
var table = {
    "app.badge": { ligature: "apps", code: 0xe5c3 },
    "app.fill": { ligature: "apps", code: 0xe5c3 },
    "arrow.right": { ligature: "arrow_forward", code: 0xe5c8 },
    "arrow.up.and.down": { ligature: "swap_vert", code: 0xe8d5 },
    "bolt.fill": { ligature: "bolt", code: 0xea0b },
    "bolt.horizontal.fill": { ligature: "bolt", code: 0xea0b },
    "checkmark": { ligature: "check", code: 0xe5ca },
    "chevron.down": { ligature: "expand_more", code: 0xe5cf },
    "command": { ligature: "keyboard_command_key", code: 0xeae7 },
    "command.circle": { ligature: "keyboard_command_key", code: 0xeae7 },
    "computermouse": { ligature: "mouse", code: 0xe323 },
    "computermouse.fill": { ligature: "mouse", code: 0xe323 },
    "exclamationmark.triangle.fill": { ligature: "warning", code: 0xe002 },
    "folder": { ligature: "folder", code: 0xe2c7 },
    "gearshape": { ligature: "settings", code: 0xe8b8 },
    "gearshape.fill": { ligature: "settings", code: 0xe8b8 },
    "hand.raised.fill": { ligature: "back_hand", code: 0xe764 },
    "keyboard": { ligature: "keyboard", code: 0xe312 },
    "list.bullet": { ligature: "format_list_bulleted", code: 0xe241 },
    "magnifyingglass": { ligature: "search", code: 0xe8b6 },
    "pause.fill": { ligature: "pause", code: 0xe034 },
    "play.fill": { ligature: "play_arrow", code: 0xe037 },
    "plus": { ligature: "add", code: 0xe145 },
    "power": { ligature: "power_settings_new", code: 0xe8ac },
    "safari": { ligature: "explore", code: 0xe87a },
    "slider.horizontal.3": { ligature: "tune", code: 0xe429 },
    "square.and.arrow.down": { ligature: "save_alt", code: 0xe171 },
    "square.and.arrow.up": { ligature: "ios_share", code: 0xe6b8 },
    "terminal": { ligature: "terminal", code: 0xeb8e },
    "text.cursor": { ligature: "text_fields", code: 0xe262 },
    "trash": { ligature: "delete", code: 0xe872 },
    "waveform": { ligature: "graphic_eq", code: 0xe1b8 },
    "xmark": { ligature: "close", code: 0xe5cd },
    "xmark.circle.fill": { ligature: "cancel", code: 0xe5c9 }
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
