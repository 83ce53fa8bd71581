// Lets assistive technology choose in every combo box of the program through an action: each
// item of a combo box's list offers Press, which chooses it as a click in the open list does.
// Qt 6.4 gives the items only Toggle, which selects them in the list's own selection and never
// changes the combo box's choice, and its AT-SPI bridge has no Selection interface at all, so a
// screen reader's user could not set a combo box without its keys or the mouse.
#pragma once

namespace kiv {

class ComboBoxAccessibility {
 public:
  // Installs the accessible interface of every combo box's list, once for the whole program:
  // before any combo box's list is read by assistive technology. A second call does nothing.
  static void install();
};

}  // namespace kiv
