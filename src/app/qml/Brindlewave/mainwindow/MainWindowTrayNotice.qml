import QtQuick
import Brindlewave
import QtQuick.Layouts

// Shown when the desktop has no tray (stock GNOME): where the icon went and the one step that
// brings it back. Once closed it stays closed for the rest of the run.
Card {
    id: notice

    signal dismissed

    objectName: "trayNotice"
    cornerRadius: Theme.radius18
    fillOpacity: 0.08
    strokeOpacity: 0.14
    implicitHeight: row.implicitHeight + 2 * Theme.space14

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: Theme.space14
        spacing: Theme.space12

        Rectangle {
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.alignment: Qt.AlignTop
            radius: Theme.radius16
            color: Theme.glassInk(0.1)

            Symbol {
                anchors.centerIn: parent
                name: "shortcut"
                size: 17
                color: Theme.glass.ink
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: Theme.space2

            Text {
                Layout.fillWidth: true
                text: "This desktop has no tray"
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textMediumPlus)
                font.weight: Font.DemiBold
                color: Theme.glass.ink
                wrapMode: Text.Wrap
            }

            Label {
                objectName: "trayNoticeText"
                Layout.fillWidth: true
                text: "Brindlewave keeps running without an icon: open it again from your applications to see this window. On GNOME, the AppIndicator extension adds a tray: install gnome-shell-extension-appindicator, then log out and in."
                wrapMode: Text.Wrap
            }
        }

        RoundButton {
            objectName: "trayNoticeClose"
            Layout.alignment: Qt.AlignTop
            size: 18
            symbol: "close"
            symbolSize: 9
            symbolWeight: Font.Bold
            symbolOpacity: 0.55
            fillOpacity: 0.08
            help: "Close"
            onClicked: notice.dismissed()
        }
    }
}
