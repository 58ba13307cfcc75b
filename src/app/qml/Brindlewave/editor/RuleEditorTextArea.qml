import QtQuick
import Brindlewave

// A multi-line text editor of the editor on a glass card: it scrolls when the text outgrows
// its fixed height. The owner writes the text to its model from edited().
Card {
    id: card

    property alias text: edit.text
    property alias font: edit.font
    property alias textEdit: edit

    signal edited

    cornerRadius: Theme.radius12
    fillOpacity: 0.07
    strokeOpacity: 0.11
    clip: true

    Flickable {
        id: flick
        anchors.fill: parent
        anchors.margins: Theme.space8
        contentWidth: width
        contentHeight: edit.implicitHeight
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        function ensureVisible(r: rect) {
            if (contentY >= r.y)
                contentY = r.y
            else if (contentY + height <= r.y + r.height)
                contentY = r.y + r.height - height
        }

        TextEdit {
            id: edit
            objectName: card.objectName.length > 0 ? card.objectName + "Edit" : ""
            width: flick.width
            // Fills the card, so a click anywhere on it lands in the text.
            height: Math.max(implicitHeight, flick.height)
            wrapMode: TextEdit.Wrap
            selectByMouse: true
            textFormat: TextEdit.PlainText
            color: Theme.glassInk(0.95)
            selectionColor: Theme.textSelection
            selectedTextColor: Theme.textOnAccent
            onCursorRectangleChanged: flick.ensureVisible(cursorRectangle)
            onTextChanged: card.edited()
        }
    }

    // A click on the card's padding puts the cursor in the text too.
    TapHandler {
        onTapped: edit.forceActiveFocus()
    }
}
