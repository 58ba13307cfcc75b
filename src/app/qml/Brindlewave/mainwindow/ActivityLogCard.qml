pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import Brindlewave.ViewModels

// Recent activity, newest first, in a scrolling glass card. Detail output can be selected and
// copied.
Card {
    id: card

    required property AppViewModel app
    readonly property ActivityListModel entries: app.entries

    cornerRadius: 20
    fillOpacity: 0.055
    strokeOpacity: 0.09
    implicitWidth: 520
    implicitHeight: content.implicitHeight + 2

    Flickable {
        id: flick
        objectName: "activityScroll"
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        contentWidth: width
        contentHeight: content.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick

        T.ScrollBar.vertical: T.ScrollBar {
            id: scrollBar
            objectName: "activityScrollBar"
            readonly property bool needed: flick.contentHeight > flick.height + 0.5
            policy: needed ? T.ScrollBar.AlwaysOn : T.ScrollBar.AlwaysOff
            visible: needed
            implicitWidth: 10
            padding: 3
            contentItem: Rectangle {
                implicitWidth: 4
                radius: 2
                color: Qt.rgba(1, 1, 1, scrollBar.pressed ? 0.45 : 0.28)
            }
        }

        Item {
            id: content
            width: flick.width
            implicitHeight: card.entries.count === 0 ? empty.implicitHeight : list.implicitHeight + 16

            Column {
                id: empty
                objectName: "emptyActivity"
                visible: card.entries.count === 0
                width: parent.width
                topPadding: 56
                bottomPadding: 56
                spacing: 8

                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "recording"
                    size: 20
                    color: Qt.rgba(1, 1, 1, 0.3)
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No recent activity"
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(14)
                    font.weight: Font.DemiBold
                    color: Qt.rgba(1, 1, 1, 0.45)
                }
            }

            ColumnLayout {
                id: list
                visible: card.entries.count > 0
                x: 8
                y: 8
                width: parent.width - 16
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true

                    Item {
                        Layout.fillWidth: true
                    }

                    T.AbstractButton {
                        id: clear
                        objectName: "clearButton"
                        text: "Clear"
                        rightPadding: 8
                        topPadding: 4
                        leftPadding: 0
                        bottomPadding: 0
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        hoverEnabled: true
                        onClicked: card.app.clearActivity()

                        contentItem: Text {
                            text: clear.text
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pointSize: Theme.pt(11.5)
                            font.weight: Font.Medium
                            color: Qt.rgba(1, 1, 1, clear.down ? 0.3 : 0.45)
                        }
                    }
                }

                Repeater {
                    model: card.entries

                    RowLayout {
                        id: entryRow
                        required property int index
                        required property string triggerDisplay
                        required property string actionSummary
                        required property string timeText
                        required property bool isError
                        required property string detailOutput
                        readonly property string detail: detailOutput

                        objectName: "activityEntry:" + index
                        Layout.fillWidth: true
                        Layout.leftMargin: 14
                        Layout.rightMargin: 14
                        Layout.topMargin: 9
                        Layout.bottomMargin: 9
                        spacing: 10

                        Rectangle {
                            objectName: "entryDot"
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: 6
                            Layout.preferredWidth: 6
                            Layout.preferredHeight: 6
                            radius: 3
                            color: entryRow.isError ? Theme.red(true) : Qt.rgba(1, 1, 1, 0.55)
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: 3

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: 6

                                Text {
                                    objectName: "entryTrigger"
                                    text: entryRow.triggerDisplay
                                    textFormat: Text.PlainText
                                    font.family: Theme.roundedFamily
                                    font.pointSize: Theme.pt(13)
                                    font.weight: Font.DemiBold
                                    color: Qt.rgba(1, 1, 1, 0.92)
                                }

                                Text {
                                    text: "→"
                                    font.family: Theme.fontFamily
                                    font.pointSize: Theme.pt(12)
                                    color: Qt.rgba(1, 1, 1, 0.35)
                                }

                                Text {
                                    objectName: "entrySummary"
                                    Layout.fillWidth: true
                                    text: entryRow.actionSummary
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pointSize: Theme.pt(13)
                                    color: Qt.rgba(1, 1, 1, 0.75)
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }

                                Text {
                                    objectName: "entryTime"
                                    text: entryRow.timeText
                                    textFormat: Text.PlainText
                                    font.family: Theme.monoFamily
                                    font.pointSize: Theme.pt(11)
                                    color: Qt.rgba(1, 1, 1, 0.35)
                                }
                            }

                            TextEdit {
                                objectName: "entryDetail"
                                visible: entryRow.detail.length > 0
                                Layout.fillWidth: true
                                text: entryRow.detail
                                textFormat: TextEdit.PlainText
                                readOnly: true
                                selectByMouse: true
                                persistentSelection: false
                                wrapMode: TextEdit.Wrap
                                font.family: Theme.monoFamily
                                font.pointSize: Theme.pt(11.5)
                                color: entryRow.isError ? Theme.red(true) : Qt.rgba(1, 1, 1, 0.48)
                                selectionColor: Qt.rgba(0.04, 0.39, 0.84, 0.6)
                                selectedTextColor: "#ffffff"
                            }
                        }
                    }
                }
            }
        }
    }
}
