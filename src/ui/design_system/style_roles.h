#pragma once

#include <QString>

class QVariant;
class QWidget;

namespace carvelo {

// Looks the design system gives a widget marked with a role, and for the
// bars and lists also the buttons and labels on them, so that no screen
// carries a style sheet of its own.
enum class StyleRole {
  transparent,      // no background: the card or panel below shows through
  optionList,       // a list of choices under a field: white, outlined, rounded
  popup,            // a floating dialog: white, outlined, rounded
  scrim,            // the dimmed push button beside an open drawer
  searchField,      // a push button drawn as a search field
  menuAvatar,       // a tool button with a picture that opens a menu, without the arrow
  wideMessage,      // a message box whose informative text reads as lines, not a column
  headerBar,        // the desktop header: white with a line below
  navigationPanel,  // the dark navigation surface of the desktop
  navigationIcon,   // an icon-only destination on it
  navigationEntry,  // a labelled destination on it
  lightScrollBar,   // a thin light scroll bar for the dark surface
  appBar,           // the phone's top bar: dark, its labels white
  tabBar,           // the phone's bottom bar: white, a line above, its tool buttons tabs
  drawerList,       // the phone's drawer: white, its tool buttons rows
  touch,            // everything below takes touch-sized buttons and fields
};

// The corner of a popup's outline, which its own shadow follows.
inline constexpr int kPopupCornerRadius = 12;

// Marks `widget` and gives it its role's rules, which win over the theme's
// plain look of its kind of widget in every state and reach its children.
void setStyleRole(QWidget* widget, StyleRole role);

// Sets a property the theme's style sheet selects on; a widget already
// polished takes its new look at once.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value);

// The rules of one role.
const QString& styleRoleSheet(StyleRole role);

}  // namespace carvelo
