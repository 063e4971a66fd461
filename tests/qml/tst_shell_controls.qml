import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/qml/controls"

// The shared controls: the switch that only asks, the field menu's enabled items, the button
// looks and the menu item's scale outside the main window.
Item {
    id: root
    width: 400
    height: 300

    Component { id: toggleComponent; ToggleSwitch {} }
    Component { id: buttonComponent; ActionButton { label: "Go" } }
    Component {
        id: fieldComponent
        TextField {
            width: 200
            FieldRightClickMenu {}
        }
    }
    Component { id: menuItemComponent; GlassMenuItem { text: "Item" } }

    TestCase {
        name: "ShellControls"
        when: windowShown

        SignalSpy { id: toggledSpy; signalName: "toggled" }
        SignalSpy { id: clickedSpy; signalName: "clicked" }

        function knobOf(toggle) {
            return findChild(toggle, "knob")
        }

        // A click asks for the other state; a caller that ignores it leaves the knob where it is.
        function test_toggleNeverChangesItself() {
            var toggle = createTemporaryObject(toggleComponent, root)
            toggledSpy.target = toggle
            toggledSpy.clear()
            var knobX = knobOf(toggle).x
            mouseClick(toggle)
            compare(toggledSpy.count, 1)
            compare(toggledSpy.signalArguments[0][0], true)
            compare(toggle.checked, false)
            compare(knobOf(toggle).x, knobX)

            toggle.forceActiveFocus()
            keyClick(Qt.Key_Space)
            keyClick(Qt.Key_Return)
            compare(toggledSpy.count, 3)
        }

        function test_toggleKnobSide_data() {
            return [
                { tag: "off, left to right", mirrored: false, checked: false, atEnd: false },
                { tag: "on, left to right", mirrored: false, checked: true, atEnd: true },
                { tag: "off, right to left", mirrored: true, checked: false, atEnd: true },
                { tag: "on, right to left", mirrored: true, checked: true, atEnd: false }
            ]
        }

        // In a right-to-left layout "on" puts the knob at the left end.
        function test_toggleKnobSide(data) {
            var toggle = createTemporaryObject(toggleComponent, root,
                                               { "checked": data.checked, "LayoutMirroring.enabled": data.mirrored })
            var knob = knobOf(toggle)
            var end = toggle.width - knob.width - 3
            tryCompare(knob, "x", data.atEnd ? end : 3)
        }

        // Primary wins over danger; both fill the button and drop the border.
        function test_actionButtonLooks() {
            var both = createTemporaryObject(buttonComponent, root, { "primary": true, "danger": true })
            compare(Qt.colorEqual(both.color, Theme.accent), true)
            compare(both.border.width, 0)
            var danger = createTemporaryObject(buttonComponent, root, { "danger": true })
            tryVerify(function () { return Qt.colorEqual(danger.color, Theme.danger) })
            var plain = createTemporaryObject(buttonComponent, root)
            compare(plain.border.width, 1)
        }

        function test_actionButtonKeys() {
            var button = createTemporaryObject(buttonComponent, root)
            clickedSpy.target = button
            clickedSpy.clear()
            button.forceActiveFocus()
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Enter)
            keyClick(Qt.Key_Space)
            compare(clickedSpy.count, 3)
        }

        function menuItems(field) {
            return {
                cut: findChild(field, "cutItem"), copy: findChild(field, "copyItem"),
                paste: findChild(field, "pasteItem"), selectAll: findChild(field, "selectAllItem")
            }
        }

        // An empty field offers only Paste; text offers Select All; a selection Cut and Copy.
        function test_fieldMenuItems() {
            var field = createTemporaryObject(fieldComponent, root)
            var items = menuItems(field)
            verify(items.paste.enabled)
            verify(!items.cut.enabled)
            verify(!items.copy.enabled)
            verify(!items.selectAll.enabled)

            field.text = "hello"
            verify(items.selectAll.enabled)
            verify(!items.copy.enabled)
            field.select(0, 2)
            verify(items.cut.enabled)
            verify(items.copy.enabled)
        }

        // A right click focuses the field and opens the menu; the left button stays with the field.
        function test_fieldMenuOpensOnRightClick() {
            var field = createTemporaryObject(fieldComponent, root)
            var menu = findChild(field, "fieldMenu")
            mouseClick(field, 10, 10, Qt.LeftButton)
            verify(!menu.visible)
            field.focus = false
            mouseClick(field, 10, 10, Qt.RightButton)
            tryCompare(menu, "visible", true)
            menu.close()
            tryCompare(menu, "visible", false)
            verify(field.activeFocus)
        }

        // Outside the main window a menu item uses the plain scale.
        function test_menuItemScaleWithoutMainWindow() {
            var item = createTemporaryObject(menuItemComponent, root)
            compare(item.uiScale, 1.0)
            compare(item.contentItem.font.pixelSize, 12)
        }
    }
}
