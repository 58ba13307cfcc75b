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

    cornerRadius: Theme.radius20
    fillOpacity: 0.055
    strokeOpacity: 0.09
    implicitWidth: 520
    implicitHeight: content.implicitHeight + Theme.space2

    Flickable {
        id: flick
        objectName: "activityScroll"
        anchors.fill: parent
        anchors.margins: Theme.space1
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
            padding: Theme.space3
            contentItem: Rectangle {
                implicitWidth: 4
                radius: Theme.radius2
                color: Theme.glassInk(scrollBar.pressed ? 0.45 : 0.28)
            }
        }

        Item {
            id: content
            width: flick.width
            implicitHeight: card.entries.count === 0 ? empty.implicitHeight : list.implicitHeight + Theme.space16

            Column {
                id: empty
                objectName: "emptyActivity"
                visible: card.entries.count === 0
                width: parent.width
                topPadding: Theme.space56
                bottomPadding: Theme.space56
                spacing: Theme.space8

                Symbol {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "recording"
                    size: 20
                    color: Theme.glassInk(0.3)
                }

                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "No recent activity"
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(Theme.textLarge)
                    font.weight: Font.DemiBold
                    color: Theme.glassInk(0.45)
                }
            }

            ColumnLayout {
                id: list
                visible: card.entries.count > 0
                x: 8
                y: 8
                width: parent.width - Theme.space16
                spacing: Theme.space4

                RowLayout {
                    Layout.fillWidth: true

                    Item {
                        Layout.fillWidth: true
                    }

                    T.AbstractButton {
                        id: clear
                        objectName: "clearButton"
                        text: "Clear"
                        rightPadding: Theme.space8
                        topPadding: Theme.space4
                        leftPadding: Theme.space0
                        bottomPadding: Theme.space0
                        implicitWidth: implicitContentWidth + leftPadding + rightPadding
                        implicitHeight: implicitContentHeight + topPadding + bottomPadding
                        hoverEnabled: true
                        onClicked: card.app.clearActivity()

                        contentItem: Text {
                            text: clear.text
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pointSize: Theme.pt(Theme.textSmallPlus)
                            font.weight: Font.Medium
                            color: Theme.glassInk(clear.down ? 0.3 : 0.45)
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
                        Layout.leftMargin: Theme.space14
                        Layout.rightMargin: Theme.space14
                        Layout.topMargin: Theme.space9
                        Layout.bottomMargin: Theme.space9
                        spacing: Theme.space10

                        Rectangle {
                            objectName: "entryDot"
                            Layout.alignment: Qt.AlignTop
                            Layout.topMargin: Theme.space6
                            Layout.preferredWidth: 6
                            Layout.preferredHeight: 6
                            radius: Theme.radius3
                            color: entryRow.isError ? Theme.glass.red : Theme.glass.secondary
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.alignment: Qt.AlignTop
                            spacing: Theme.space3

                            RowLayout {
                                Layout.fillWidth: true
                                spacing: Theme.space6

                                Text {
                                    objectName: "entryTrigger"
                                    text: entryRow.triggerDisplay
                                    textFormat: Text.PlainText
                                    font.family: Theme.roundedFamily
                                    font.pointSize: Theme.pt(Theme.textMedium)
                                    font.weight: Font.DemiBold
                                    color: Theme.glassInk(0.92)
                                }

                                Text {
                                    text: "→"
                                    font.family: Theme.fontFamily
                                    font.pointSize: Theme.pt(Theme.textBase)
                                    color: Theme.glassInk(0.35)
                                }

                                Text {
                                    objectName: "entrySummary"
                                    Layout.fillWidth: true
                                    text: entryRow.actionSummary
                                    textFormat: Text.PlainText
                                    font.family: Theme.fontFamily
                                    font.pointSize: Theme.pt(Theme.textMedium)
                                    color: Theme.glassInk(0.75)
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }

                                Text {
                                    objectName: "entryTime"
                                    text: entryRow.timeText
                                    textFormat: Text.PlainText
                                    font.family: Theme.monoFamily
                                    font.pointSize: Theme.pt(Theme.textSmall)
                                    color: Theme.glassInk(0.35)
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
                                font.pointSize: Theme.pt(Theme.textSmallPlus)
                                color: entryRow.isError ? Theme.glass.red : Theme.glassInk(0.48)
                                selectionColor: Theme.textSelectionFaint
                                selectedTextColor: Theme.textOnAccent
                            }
                        }
                    }
                }
            }
        }
    }
}
