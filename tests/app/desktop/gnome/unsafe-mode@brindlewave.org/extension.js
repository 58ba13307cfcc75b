// The desktop tests drive the shell through org.gnome.Shell.Eval, which only unsafe mode allows.
function init() {}
function enable() { global.context.unsafe_mode = true; }
function disable() { global.context.unsafe_mode = false; }
