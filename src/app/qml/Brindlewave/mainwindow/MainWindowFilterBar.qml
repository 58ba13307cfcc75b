pragma ComponentBehavior: Bound
import QtQuick
import Brindlewave
import QtQuick.Layouts
import QtQuick.Templates as T
import "../controls/Shapes.js" as Shapes
import Brindlewave.ViewModels

// The tab pills and the search: a round button that opens into a filter field.
RowLayout {
    id: bar

    required property MainWindowModel main

    spacing: Theme.space6

    Item {
        Layout.preferredWidth: 2
    }

    Repeater {
        model: bar.main.tabs

        T.AbstractButton {
            id: pill

            required property string modelData
            readonly property bool selected: bar.main.selectedTab === modelData

            objectName: "tab:" + modelData
            text: modelData
            leftPadding: Theme.space12
            rightPadding: Theme.space12
            topPadding: Theme.space6
            bottomPadding: Theme.space6
            implicitWidth: implicitContentWidth + leftPadding + rightPadding
            implicitHeight: implicitContentHeight + topPadding + bottomPadding
            hoverEnabled: true
            onClicked: bar.main.selectedTab = modelData

            containmentMask: QtObject {
                function contains(point: point): bool {
                    return Shapes.inCapsule(point.x, point.y, pill.width, pill.height)
                }
            }

            contentItem: Text {
                text: pill.text
                textFormat: Text.PlainText
                font.family: Theme.fontFamily
                font.pointSize: Theme.pt(Theme.textBasePlus)
                font.weight: pill.selected ? Font.DemiBold : Font.Medium
                color: Theme.glassInk(pill.selected ? 0.95 : 0.48)
                Behavior on color {
                    ColorAnimation {
                        duration: 180
                        easing.type: Easing.OutCubic
                    }
                }
            }

            background: Rectangle {
                radius: height / 2
                color: Theme.glassInk(pill.selected ? 0.12 : 0)
                Behavior on color {
                    ColorAnimation {
                        duration: 180
                        easing.type: Easing.OutCubic
                    }
                }
            }
        }
    }

    Item {
        Layout.fillWidth: true
    }

    // The button and the field share one place; its width follows whichever is shown.
    Item {
        id: search

        readonly property real openness: bar.main.isSearching ? 1 : 0

        Layout.preferredWidth: searchButton.width + (field.implicitWidth - searchButton.width) * openAmount
        Layout.preferredHeight: Math.max(searchButton.height, field.implicitHeight)
        Layout.rightMargin: Theme.space2

        property real openAmount: openness
        Behavior on openAmount {
            NumberAnimation {
                duration: 160
                easing.type: Easing.OutCubic
            }
        }

        T.AbstractButton {
            id: searchButton
            objectName: "searchButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            implicitWidth: 28
            implicitHeight: 28
            padding: Theme.space0
            opacity: 1 - search.openAmount
            visible: !bar.main.isSearching
            hoverEnabled: true
            onClicked: bar.main.isSearching = true

            containmentMask: QtObject {
                function contains(point: point): bool {
                    return Shapes.inCapsule(point.x, point.y, searchButton.width, searchButton.height)
                }
            }

            background: Rectangle {
                radius: width / 2
                color: Theme.glassInk(searchButton.down ? 0.12 : 0.06)
            }

            contentItem: Item {
                Symbol {
                    anchors.centerIn: parent
                    name: "search"
                    size: 12.5
                    weight: Font.Medium
                    color: Theme.glass.secondary
                }
            }
        }

        Card {
            id: field
            objectName: "searchBox"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            cornerRadius: height / 2
            fillOpacity: 0.07
            strokeOpacity: 0.1
            implicitWidth: fieldRow.implicitWidth + Theme.space20
            implicitHeight: fieldRow.implicitHeight + Theme.space10
            width: implicitWidth
            height: implicitHeight
            visible: bar.main.isSearching
            opacity: search.openAmount
            clip: true

            onVisibleChanged: {
                if (visible)
                    input.forceActiveFocus()
            }

            Row {
                id: fieldRow
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: Theme.space6

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 11
                    color: Theme.glassInk(0.45)
                }

                TextInput {
                    id: input
                    objectName: "searchField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 130
                    text: bar.main.searchText
                    onTextEdited: bar.main.searchText = text
                    font.family: Theme.fontFamily
                    font.pointSize: Theme.pt(Theme.textBasePlus)
                    color: Theme.glass.ink
                    selectionColor: Theme.textSelectionFaint
                    selectedTextColor: Theme.textOnAccent
                    selectByMouse: true
                    clip: true

                    Text {
                        anchors.fill: parent
                        verticalAlignment: Text.AlignVCenter
                        visible: input.text.length === 0
                        text: "Filter…"
                        font: input.font
                        color: Theme.glassInk(0.3)
                    }
                }

                T.AbstractButton {
                    id: clear
                    objectName: "clearSearchButton"
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: implicitContentWidth
                    implicitHeight: implicitContentHeight
                    padding: Theme.space0
                    onClicked: bar.main.clearSearch()

                    contentItem: Symbol {
                        name: "clear"
                        size: 11
                        color: Theme.glassInk(clear.down ? 0.3 : 0.45)
                    }
                }
            }
        }
    }
}
