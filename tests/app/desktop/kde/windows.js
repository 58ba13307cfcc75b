// KWin's window list for kde.sh: loaded through org.kde.kwin.Scripting after a line that sets
// `request` ({token, op, titles: the names the window may go by}); the answer is one line on
// KWin's stderr: "brindlewave-test TOKEN ANSWER".
(function () {
    const windows = workspace.clientList().filter(w => !w.deleted && !w.desktopWindow &&
        w.frameGeometry.width > 1 && w.frameGeometry.height > 1)
        .sort((a, b) => a.stackingOrder - b.stackingOrder);
    const shown = w => !w.minimized && !w.hidden &&
        (w.onAllDesktops || w.desktop === workspace.currentDesktop);
    const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width &&
        a.y < b.y + b.height && b.y < a.y + a.height;
    // Several windows may share a title: the largest counts.
    const named = windows.filter(w => request.titles.includes(w.caption))
        .sort((a, b) => b.frameGeometry.width * b.frameGeometry.height -
            a.frameGeometry.width * a.frameGeometry.height)[0];
    const rect = r => [r.x, r.y, r.width, r.height].map(Math.round).join(' ');
    let answer = '';
    switch (request.op) {
    // The frame, and the X11 window inside it for kde.sh to measure (KWin's scripts do not
    // tell the client area).
    case 'geometry':
        answer = named && shown(named) ? `${rect(named.frameGeometry)} ${named.windowId || 0}` : '';
        break;
    case 'focused':
        answer = workspace.activeClient ? workspace.activeClient.caption : '';
        break;
    case 'state':
        if (!named) {
            answer = 'absent';
            break;
        }
        answer = [];
        if (named.minimized)
            answer.push('minimized');
        if (!named.minimized && windows.slice(windows.indexOf(named) + 1)
            .some(o => shown(o) && !o.dock && overlaps(o.frameGeometry, named.frameGeometry)))
            answer.push('covered');
        if (named.active)
            answer.push('focused');
        answer = answer.join(' ');
        break;
    case 'minimize':
        if (named)
            named.minimized = true;
        answer = String(Boolean(named));
        break;
    case 'activate':
        if (named) {
            named.minimized = false;
            workspace.activeClient = named;
        }
        answer = String(Boolean(named));
        break;
    case 'bar': {
        // Plasma's panel: a dock along an edge of the screen.
        const dock = windows.filter(w => w.dock)[0];
        if (dock) {
            const g = dock.frameGeometry;
            const area = workspace.clientArea(KWin.ScreenArea, dock);
            const edge = g.y + g.height >= area.y + area.height ? 'bottom' :
                g.y <= area.y ? (g.width >= g.height ? 'top' : g.x <= area.x ? 'left' : 'right') :
                g.x <= area.x ? 'left' : 'right';
            answer = `${edge} ${rect(g)}`;
        }
        break;
    }
    case 'list':
        answer = windows.map(w => ({ caption: w.caption, geometry: rect(w.frameGeometry),
            minimized: w.minimized, active: w.active, dock: w.dock }));
        break;
    }
    print(`brindlewave-test ${request.token} ${typeof answer === 'string' ? answer : JSON.stringify(answer)}`);
})();
