/*
 * Turns a role into style sheet rules and puts them on a single widget. allRoleRules writes the
 * rules as one text, a rule to a line; styleRoleSheet sorts these lines by role once and keeps the
 * result; setStyleRole marks the widget with the role's name and then gives it that role's sheet.
 * setStyleProperty takes another path: it sets a property and has a polished widget matched
 * against its sheets again. A new role needs its name in kRoleNames at its place in the
 * enumeration, and a rule in allRoleRules, without which its sheet stays empty.
 */
#include "ui/design_system/style_roles.h"

#include "ui/design_system/colors.h"

#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <QWidget>

#include <array>
#include <cstddef>
#include <iterator>

namespace carvelo {
namespace {

// The same name is written out in selector and in the marker of styleRoleSheet; all three must
// agree or no rule matches.
constexpr const char* kRoleProperty = "styleRole";

// In the order of the enumeration.
constexpr const char* kRoleNames[] = {
    "transparent", "optionList", "popup",           "scrim",          "searchField",     "menuAvatar",
    "wideMessage", "headerBar",  "navigationPanel", "navigationIcon", "navigationEntry", "lightScrollBar",
    "appBar",      "tabBar",     "drawerList",      "touch",
};
// Relies on touch being the last role. It catches a missing or surplus name but not two names in
// the wrong order, which would swap the looks of their roles.
static_assert(std::size(kRoleNames) == static_cast<std::size_t>(StyleRole::touch) + 1);

// Declared ahead because styleRoleSheet calls it before its definition below.
QString allRoleRules();

QString roleName(StyleRole role) { return QString::fromLatin1(kRoleNames[static_cast<int>(role)]); }

// `type[styleRole="role"]`, and the same in `states` as well where the
// plain look of `type` changes with them.
QString selector(const QString& type, StyleRole role, const QStringList& states = {}) {
  // For a QPushButton as scrim this is QPushButton[styleRole="scrim"], followed in the joined list
  // by the same with :hover and the other states. A caller may append a part such as ::item only
  // to a result made without states, since in a list the addition would reach just the last
  // selector.
  const QString base = type + QStringLiteral("[styleRole=\"") + roleName(role) + QStringLiteral("\"]");
  QStringList all{base};
  for (const QString& state : states) all.append(base + state);
  return all.join(QStringLiteral(", "));
}

// A push button's look changes on hover, focus, press and when disabled.
const QStringList kButtonStates{QStringLiteral(":hover"), QStringLiteral(":focus"), QStringLiteral(":pressed"),
                                QStringLiteral(":disabled")};

// Each rule must stay on one line: styleRoleSheet splits the text at line breaks and keeps the
// lines that name a role, so a break inside a body would lose part of the rule.
QString rule(const QString& selectors, const QString& body) {
  return selectors + QStringLiteral(" { ") + body + QStringLiteral(" }\n");
}

}  // namespace

void setStyleProperty(QWidget* widget, const char* name, const QVariant& value) {
  widget->setProperty(name, value);
  // A widget not yet polished takes the look when it is.
  if (!widget->testAttribute(Qt::WA_WState_Polished)) return;
  // A changed property does not make the style match its selectors again; taking the look off and
  // putting it on does.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

void setStyleRole(QWidget* widget, StyleRole role) {
  // Set before the sheet, so that the selectors on this property already match when the sheet is
  // applied.
  widget->setProperty(kRoleProperty, roleName(role));
  // The role's rules go on the widget alone: in the application's sheet every
  // widget of every page would be matched against them each time it is polished.
  const QString& sheet = styleRoleSheet(role);
  // A new sheet replaces the one the widget carried and polishes the widget and its children
  // again, so an equal one is not set a second time.
  if (widget->styleSheet() != sheet) widget->setStyleSheet(sheet);
}

const QString& styleRoleSheet(StyleRole role) {
  // Built at the first call and kept until the program ends, which is why a reference can be
  // returned.
  static const std::array<QString, std::size(kRoleNames)> sheets = [] {
    std::array<QString, std::size(kRoleNames)> byRole;
    const QStringList rules = allRoleRules().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (std::size_t i = 0; i < byRole.size(); ++i) {
      // The closing quote belongs to the marker: without it a role's name would also match a
      // longer name that begins with it.
      const QString marker = QStringLiteral("[styleRole=\"") + QString::fromLatin1(kRoleNames[i]) + QLatin1Char('"');
      for (const QString& line : rules) {
        // Lines keep the order of allRoleRules, which decides between selectors of equal weight.
        if (line.contains(marker)) byRole[i] += line + QLatin1Char('\n');
      }
    }
    return byRole;
  }();
  return sheets[static_cast<std::size_t>(role)];
}

namespace {

QString allRoleRules() {
  // Matches a widget of whatever class, for roles that are not tied to one kind of widget.
  const QString any = QStringLiteral("*");
  const QString divider = colorHex(colors::divider);
  QString sheet;
  sheet += rule(selector(any, StyleRole::transparent), QStringLiteral("background: transparent;"));
  sheet += rule(selector(QStringLiteral("QListView"), StyleRole::optionList),
                QStringLiteral("border: 1px solid %1; border-radius: 8px; background: white;").arg(divider));
  sheet += rule(selector(QStringLiteral("QListView"), StyleRole::optionList) + QStringLiteral("::item"),
                QStringLiteral("padding: 4px 8px;"));
  sheet += rule(selector(QStringLiteral("QDialog"), StyleRole::popup),
                QStringLiteral("background: white; border: 1px solid %1; border-radius: %2px;")
                    .arg(divider)
                    .arg(kPopupCornerRadius));
  sheet += rule(selector(QStringLiteral("QPushButton"), StyleRole::scrim, kButtonStates),
                QStringLiteral("background: rgba(0, 0, 0, 90); border: none;"));
  sheet += rule(selector(QStringLiteral("QPushButton"), StyleRole::searchField, kButtonStates),
                QStringLiteral("background: %1; border: 1px solid %2; border-radius: 8px; padding: 0 10px; "
                               "text-align: left;")
                    .arg(colorHex(colors::tableHeading), divider));
  sheet += rule(selector(QStringLiteral("QToolButton"), StyleRole::menuAvatar), QStringLiteral("padding: 6px;"));
  // The arrow is a part of the button with an image of its own, so it goes while the button's
  // picture stays.
  sheet += rule(selector(QStringLiteral("QToolButton"), StyleRole::menuAvatar) + QStringLiteral("::menu-indicator"),
                QStringLiteral("image: none;"));
  // Qt gives this object name to the label with the informative text, so the box's main text keeps
  // its own width.
  sheet += rule(selector(QStringLiteral("QMessageBox"), StyleRole::wideMessage) +
                    QStringLiteral(" QLabel#qt_msgbox_informativelabel"),
                QStringLiteral("min-width: 360px;"));
  sheet += rule(selector(any, StyleRole::headerBar),
                QStringLiteral("background: white; border-bottom: 1px solid %1;").arg(divider));

  sheet += rule(selector(any, StyleRole::navigationPanel),
                QStringLiteral("background: %1;").arg(colorHex(colors::navigationSurface)));
  sheet += rule(selector(QStringLiteral("QToolButton"), StyleRole::navigationIcon),
                QStringLiteral("border: none; border-radius: 8px; background: transparent;"));
  // Only the background is restated: the rule above matches a checked button too and still gives
  // border and corners.
  sheet += rule(selector(QStringLiteral("QToolButton"), StyleRole::navigationIcon) + QStringLiteral(":checked"),
                QStringLiteral("background: %1;").arg(colorHex(colors::navigationSelected)));
  sheet += rule(selector(QStringLiteral("QToolButton"), StyleRole::navigationEntry),
                QStringLiteral("border: none; border-radius: 8px; padding: 0 12px; text-align: left; color: %1; "
                               "background: transparent;")
                    .arg(colorHex(colors::navigationText)));
  sheet += rule(selector(QStringLiteral("QToolButton"), StyleRole::navigationEntry) + QStringLiteral(":checked"),
                QStringLiteral("background: %1; color: white;").arg(colorHex(colors::navigationSelected)));
  const QString scrollBar = selector(QStringLiteral("QScrollBar"), StyleRole::lightScrollBar);
  sheet +=
      rule(scrollBar + QStringLiteral(":vertical"), QStringLiteral("background: transparent; width: 8px; margin: 0;"));
  sheet += rule(scrollBar + QStringLiteral("::handle:vertical"),
                QStringLiteral("background: rgba(255,255,255,90); border-radius: 4px; min-height: 24px;"));
  // Without height the arrow buttons at both ends vanish. The full selector is repeated after the
  // comma because each entry of a list stands by itself.
  sheet += rule(scrollBar + QStringLiteral("::add-line:vertical, ") + scrollBar + QStringLiteral("::sub-line:vertical"),
                QStringLiteral("height: 0;"));
  // These are the stretches of track before and after the handle.
  sheet += rule(scrollBar + QStringLiteral("::add-page:vertical, ") + scrollBar + QStringLiteral("::sub-page:vertical"),
                QStringLiteral("background: transparent;"));

  const QString appBar = selector(any, StyleRole::appBar);
  sheet += rule(appBar, QStringLiteral("background: %1;").arg(colorHex(colors::navigationSurface)));
  // The space makes this reach labels at any depth below the bar, while the rule above colors the
  // bar alone.
  sheet += rule(appBar + QStringLiteral(" QLabel"), QStringLiteral("color: white;"));
  const QString tabBar = selector(any, StyleRole::tabBar);
  sheet += rule(tabBar, QStringLiteral("background: white; border-top: 1px solid %1;").arg(divider));
  sheet += rule(tabBar + QStringLiteral(" QToolButton"),
                QStringLiteral("border: none; color: %1;").arg(colorHex(colors::muted)));
  sheet += rule(tabBar + QStringLiteral(" QToolButton:checked"),
                QStringLiteral("color: %1; font-weight: 600;").arg(colorHex(colors::secondary)));
  const QString drawerList = selector(any, StyleRole::drawerList);
  sheet += rule(drawerList, QStringLiteral("background: white;"));
  sheet += rule(drawerList + QStringLiteral(" QToolButton"),
                QStringLiteral("border: none; text-align: left; padding: 0 16px;"));
  sheet +=
      rule(drawerList + QStringLiteral(" QToolButton:checked"),
           QStringLiteral("background: %1; color: %2;").arg(colorHex(colors::container), colorHex(colors::primary)));
  // The marked widget itself gets no look here; the rules work because a widget's sheet also
  // applies to everything below it.
  const QString touch = selector(any, StyleRole::touch);
  sheet += rule(touch + QStringLiteral(" QPushButton"), QStringLiteral("min-height: 48px;"));
  sheet += rule(touch + QStringLiteral(" QLineEdit, ") + touch + QStringLiteral(" QPlainTextEdit, ") + touch +
                    QStringLiteral(" QTextEdit"),
                QStringLiteral("padding: 16px 14px;"));
  return sheet;
}

}  // namespace
}  // namespace carvelo
