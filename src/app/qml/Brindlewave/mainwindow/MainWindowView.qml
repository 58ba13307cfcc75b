import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Window
import QtQuick.Dialogs
import Qt.labs.platform as Platform
import Brindlewave.ViewModels

// Its components reach the document's ids; Qt 6.4 refuses ComponentBehavior: Bound for
// components instantiated the way these are, so qmllint cannot be told they are bound.
// qmllint disable unqualified

// The main window: the rules with their tabs and filter, the master switch, the permission
// banner, the activity log and the gear menu, over a dark translucent surface whatever the
// desktop's appearance. It holds presentation state only; every change goes through `main` or
// `app`. Closing it only hides it: what a closed window means is the application's business.
Window {
    id: window

    required property AppViewModel app
    required property MainWindowModel main
    // The desktop shows no tray icon: the window says how to get one.
    property bool isTrayMissing: false
    // No compositor shows the translucency: the surface is opaque, cut to its rounded shape.
    property bool opaque: false

    signal trayNoticeDismissed

    readonly property real cornerRadius: Theme.radius12
    // A sheet or the emergency-stop notice is shown: the window behind takes no input.
    readonly property bool modalShown: sheetLoader.active || panicAlert.shown

    objectName: "mainWindow"
    title: "Brindlewave"
    width: 650
    height: 540
    minimumWidth: 600
    minimumHeight: 480
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"

    function openImportDialog() {
        importDialog.open()
    }

    function openExportDialog() {
        // Proposed afresh each time, in the home folder, whatever was chosen last time.
        const home = Platform.StandardPaths.writableLocation(Platform.StandardPaths.HomeLocation)
        exportDialog.selectedFile = String(home) + "/" + window.main.proposedExportName()
        exportDialog.open()
    }

    // No blur exists behind windows here: a dark translucent fill stands in, with the black
    // veil of the glass windows over it.
    Rectangle {
        objectName: "windowBackground"
        anchors.fill: parent
        radius: window.cornerRadius
        color: Theme.glassFill(true)

        Rectangle {
            anchors.fill: parent
            radius: window.cornerRadius
            // The veil over black, as the translucent surface shows on a dark desktop.
            color: window.opaque ? Theme.glassOpaqueFill : Theme.veil
        }

        // There is no title bar: the background moves the window.
        MouseArea {
            anchors.fill: parent
            onPressed: window.startSystemMove()
        }
    }

    ColumnLayout {
        id: content
        objectName: "mainContent"
        anchors.fill: parent
        anchors.leftMargin: Theme.space22
        anchors.rightMargin: Theme.space22
        anchors.topMargin: Theme.space10
        anchors.bottomMargin: Theme.space16
        spacing: Theme.space16
        enabled: !window.modalShown

        MainWindowHeader {
            Layout.fillWidth: true
            app: window.app
            main: window.main
            onCloseRequested: window.close()
        }

        MainWindowTrayNotice {
            Layout.fillWidth: true
            visible: window.isTrayMissing
            onDismissed: {
                window.isTrayMissing = false
                window.trayNoticeDismissed()
            }
        }

        MainWindowBanner {
            Layout.fillWidth: true
            visible: !window.app.isAccessibilityGranted
            app: window.app
        }

        MainWindowSaveErrorBanner {
            Layout.fillWidth: true
            visible: window.app.saveError !== ""
            app: window.app
        }

        MainWindowFilterBar {
            Layout.fillWidth: true
            main: window.main
        }

        MainWindowShortcutsCard {
            visible: window.main.selectedTab !== "Activity"
            Layout.fillWidth: true
            Layout.fillHeight: true
            app: window.app
            main: window.main
        }

        ActivityLogCard {
            objectName: "activityCard"
            visible: window.main.selectedTab === "Activity"
            Layout.fillWidth: true
            Layout.fillHeight: true
            app: window.app
        }

        MainWindowFooter {
            Layout.fillWidth: true
            main: window.main
            onImportRequested: window.openImportDialog()
            onExportRequested: window.openExportDialog()
        }
    }

    MainWindowToast {
        message: window.main.toastMessage
        anchors.fill: parent
    }

    // Built for each editor the model opens and gone before the model lets the editor go.
    Loader {
        id: sheetLoader

        property RuleEditorModel editor: null

        function sync() {
            active = false
            editor = window.main.editor
            active = editor !== null
        }

        anchors.fill: parent
        active: false
        Component.onCompleted: sync()

        Connections {
            target: window.main
            function onEditorChanged() {
                sheetLoader.sync()
            }
        }

        sourceComponent: RuleEditorSheet {
            editor: sheetLoader.editor
            app: window.app
            onSave: window.main.closeSheet()
            onCancel: window.main.closeSheet()
        }
    }

    MainWindowPanicAlert {
        id: panicAlert
        anchors.fill: parent
        app: window.app
    }

    // The edges and corners resize the frameless window; they lie in the content's margins.
    Repeater {
        model: [
            { edges: Qt.LeftEdge, x: 0, y: 1, w: 0, h: 1, cursor: Qt.SizeHorCursor },
            { edges: Qt.RightEdge, x: 2, y: 1, w: 0, h: 1, cursor: Qt.SizeHorCursor },
            { edges: Qt.TopEdge, x: 1, y: 0, w: 1, h: 0, cursor: Qt.SizeVerCursor },
            { edges: Qt.BottomEdge, x: 1, y: 2, w: 1, h: 0, cursor: Qt.SizeVerCursor },
            { edges: Qt.LeftEdge | Qt.TopEdge, x: 0, y: 0, w: 0, h: 0, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.RightEdge | Qt.BottomEdge, x: 2, y: 2, w: 0, h: 0, cursor: Qt.SizeFDiagCursor },
            { edges: Qt.RightEdge | Qt.TopEdge, x: 2, y: 0, w: 0, h: 0, cursor: Qt.SizeBDiagCursor },
            { edges: Qt.LeftEdge | Qt.BottomEdge, x: 0, y: 2, w: 0, h: 0, cursor: Qt.SizeBDiagCursor }
        ]

        MouseArea {
            required property var modelData
            readonly property real grip: 6
            readonly property real corner: 14

            // Place 0, 1, 2 along a side: its start, its middle, its end.
            x: modelData.x === 0 ? 0 : modelData.x === 2 ? window.width - width : corner
            y: modelData.y === 0 ? 0 : modelData.y === 2 ? window.height - height : corner
            width: modelData.w === 1 ? window.width - 2 * corner : (modelData.y === 1 ? grip : corner)
            height: modelData.h === 1 ? window.height - 2 * corner : (modelData.x === 1 ? grip : corner)
            cursorShape: modelData.cursor
            onPressed: window.startSystemResize(modelData.edges)
        }
    }

    FileDialog {
        id: importDialog
        objectName: "importDialog"
        title: "Import Shortcuts"
        fileMode: FileDialog.OpenFile
        nameFilters: ["JSON (*.json)"]
        onAccepted: {
            if (window.main.prepareImport(selectedFile))
                importConfirmation.open()
        }
    }

    // What an import would add, every command and address included, before any of it goes live.
    MessageDialog {
        id: importConfirmation
        objectName: "importConfirmation"
        title: "Import Shortcuts"
        text: "Add these shortcuts?"
        informativeText: window.main.importSummary
        buttons: MessageDialog.Ok | MessageDialog.Cancel // qmllint disable type
        onAccepted: window.main.confirmImport()
        onRejected: window.main.cancelImport()
    }

    FileDialog {
        id: exportDialog
        objectName: "exportDialog"
        title: "Export Shortcuts"
        fileMode: FileDialog.SaveFile
        nameFilters: ["JSON (*.json)"]
        defaultSuffix: "json"
        onAccepted: window.main.exportTo(selectedFile)
    }
}
