import QtQuick
import Brindlewave

// A key or target shown as a keycap on the glass surfaces. The icon is the application's own
// picture when appIconSource is set (the owner sets it only for an application file that
// exists), else the symbol named by icon, else none.
Rectangle {
    id: keycap

    property string text
    property string icon
    property string appPath
    property string appIconSource
    property bool prominent

    implicitWidth: content.implicitWidth + Theme.space24
    implicitHeight: content.implicitHeight + Theme.space12
    radius: Theme.radius10
    color: Theme.glassInk(prominent ? 0.14 : 0.08)
    border.width: 1
    border.color: Theme.glassInk(prominent ? 0.18 : 0.11)

    Row {
        id: content
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.space6

        Image {
            objectName: "keycapAppIcon"
            anchors.verticalCenter: parent.verticalCenter
            visible: keycap.appIconSource.length > 0
            source: keycap.appIconSource
            width: 16
            height: 16
            sourceSize.width: 32
            sourceSize.height: 32
            fillMode: Image.PreserveAspectFit
            asynchronous: false
            smooth: true
        }

        Symbol {
            objectName: "keycapIcon"
            anchors.verticalCenter: parent.verticalCenter
            name: keycap.appIconSource.length > 0 ? "" : keycap.icon
            size: 11
            weight: Font.DemiBold
            color: Theme.glassInk(0.65)
        }

        Text {
            objectName: "keycapText"
            anchors.verticalCenter: parent.verticalCenter
            text: keycap.text
            textFormat: Text.PlainText
            font.family: Theme.roundedFamily
            font.pointSize: Theme.pt(Theme.textMediumPlus)
            font.weight: Font.DemiBold
            color: Theme.glassInk(keycap.prominent ? 0.96 : 0.88)
            maximumLineCount: 1
            wrapMode: Text.NoWrap
        }
    }
}
