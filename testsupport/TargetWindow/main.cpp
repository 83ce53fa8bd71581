// The window that insertion tests type into: a line edit, a text edit, a password field and a
// disabled field. The test drives it with one JSON command per line on standard input and
// reads one JSON answer per line on standard output: which field has focus, the fields' text
// and selection, and the clipboard as this program sees it.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace {

class TargetWindow : public QWidget {
 public:
  TargetWindow() {
    setWindowTitle("KivVoice target");
    auto* layout = new QVBoxLayout(this);
    lineEdit_ = add<QLineEdit>(layout, "lineEdit");
    textEdit_ = add<QTextEdit>(layout, "textEdit");
    password_ = add<QLineEdit>(layout, "password");
    password_->setEchoMode(QLineEdit::Password);
    disabled_ = add<QLineEdit>(layout, "disabled");
    disabled_->setText("disabled");
    disabled_->setEnabled(false);
  }

  QJsonObject handle(const QJsonObject& command) {
    const QString name = command.value("cmd").toString();
    QWidget* field = fields_.count(command.value("field").toString().toStdString())
                         ? fields_[command.value("field").toString().toStdString()]
                         : nullptr;
    QJsonObject answer{{"ok", true}};
    if (name == "focus" && field) {
      takeInputFocus();
      activateWindow();
      field->setFocus(Qt::OtherFocusReason);
    } else if (name == "set" && field) {
      setText(field, command.value("text").toString());
    } else if (name == "select" && field) {
      select(field, command.value("start").toInt(), command.value("length").toInt());
    } else if (name == "state" && field) {
      answer = state(field);
    } else if (name == "echo" && qobject_cast<QLineEdit*>(field)) {
      qobject_cast<QLineEdit*>(field)->setEchoMode(command.value("password").toBool() ? QLineEdit::Password
                                                                                      : QLineEdit::Normal);
    } else if (name == "enable" && field) {
      field->setEnabled(command.value("enabled").toBool());
    } else if (name == "panel") {
      addPanel();
    } else if (name == "proxy" && field && fields_.count(command.value("to").toString().toStdString())) {
      QWidget* to = fields_[command.value("to").toString().toStdString()];
      field->setFocusProxy(to);
      to->setFocus(Qt::OtherFocusReason);
    } else if (name == "copy") {
      copy(command.value("text").toString());
    } else if (name == "clipboard") {
      answer = QJsonObject{{"ok", true}, {"text", QApplication::clipboard()->text()}};
    } else {
      answer = QJsonObject{{"ok", false}};
    }
    return answer;
  }

 private:
  // Without a window manager Qt asks the X server for the input focus with the time of the last
  // X event it saw. A window that lost the focus to a newer one has seen no event since (focus
  // events carry no time), so the server ignores that request as older than the last focus
  // change, and the window never comes back. The focus is taken here at the server's current
  // time, as a window manager gives it on a click; with one running, Qt's own request stands.
  void takeInputFocus() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    // An error (the window not viewable yet) must not end the program: Xlib's default handler
    // exits. Qt talks to the server over a connection of its own, which this does not touch.
    const auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    const Window root = DefaultRootWindow(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    const bool managed = XGetWindowProperty(display, root, XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False), 0,
                                            1, False, XA_WINDOW, &type, &format, &count, &left, &data) == Success &&
                         count > 0;
    if (data) XFree(data);
    if (!managed) XSetInputFocus(display, static_cast<Window>(winId()), RevertToParent, CurrentTime);
    XSync(display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(display);
  }

  // Qt claims the clipboard with the time of the last X event it saw. This window is idle, so
  // that time can be older than the test's own claim, and the server would ignore ours. A new
  // title brings a property event, and with it a fresh time, before the claim.
  void copy(const QString& text) {
    setWindowTitle(QStringLiteral("KivVoice target %1").arg(++copies_));
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::clipboard()->setText(text);
  }

  // A container that takes the focus itself until told to hand it to its line edit (as an
  // editor's view does once built); Qt then calls both focused. Only on request, so that the
  // window's usual fields stay as they are.
  void addPanel() {
    if (fields_.count("panel")) return;
    auto* panel = add<QWidget>(static_cast<QVBoxLayout*>(layout()), "panel");
    panel->setFocusPolicy(Qt::StrongFocus);
    auto* inside = new QVBoxLayout(panel);
    auto* field = new QLineEdit(panel);
    field->setObjectName("panelField");
    field->setAccessibleName("panelField");
    inside->addWidget(field);
    fields_["panelField"] = field;
  }

  template <class Field>
  Field* add(QVBoxLayout* layout, const char* name) {
    auto* field = new Field(this);
    field->setObjectName(name);
    field->setAccessibleName(name);
    layout->addWidget(field);
    fields_[name] = field;
    return field;
  }

  static void setText(QWidget* field, const QString& text) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
      line->setText(text);
    } else if (auto* edit = qobject_cast<QTextEdit*>(field)) {
      edit->setPlainText(text);
    }
  }

  static void select(QWidget* field, int start, int length) {
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
      line->setSelection(start, length);
    } else if (auto* edit = qobject_cast<QTextEdit*>(field)) {
      QTextCursor cursor = edit->textCursor();
      cursor.setPosition(start);
      cursor.setPosition(start + length, QTextCursor::KeepAnchor);
      edit->setTextCursor(cursor);
    }
  }

  QJsonObject state(QWidget* field) const {
    QJsonObject answer{{"ok", true}, {"focused", field->hasFocus()}};
    if (auto* line = qobject_cast<QLineEdit*>(field)) {
      answer["text"] = line->text();
      answer["selectionStart"] = line->hasSelectedText() ? line->selectionStart() : line->cursorPosition();
      answer["selectionLength"] = line->hasSelectedText() ? line->selectionLength() : 0;
      answer["undoAvailable"] = line->isUndoAvailable();
    } else if (auto* edit = qobject_cast<QTextEdit*>(field)) {
      const QTextCursor cursor = edit->textCursor();
      answer["text"] = edit->toPlainText();
      answer["selectionStart"] = cursor.selectionStart();
      answer["selectionLength"] = cursor.selectionEnd() - cursor.selectionStart();
      answer["undoAvailable"] = edit->document()->isUndoAvailable();
    }
    return answer;
  }

  std::map<std::string, QWidget*> fields_;
  int copies_ = 0;
  QLineEdit* lineEdit_ = nullptr;
  QTextEdit* textEdit_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* disabled_ = nullptr;
};

void reply(const QJsonObject& answer) {
  std::cout << QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  application.setApplicationName("kivtargetwindow");
  TargetWindow window;
  window.resize(400, 300);
  window.show();
  window.activateWindow();

  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buffer[4096];
    const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
    if (count <= 0) {
      application.quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(count));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const auto line = QByteArray::fromStdString(pending.substr(0, end));
      pending.erase(0, end + 1);
      reply(window.handle(QJsonDocument::fromJson(line).object()));
    }
  });
  QTimer::singleShot(0, [] {
    reply(QJsonObject{{"ready", true}, {"pid", static_cast<int>(QCoreApplication::applicationPid())}});
  });
  return application.exec();
}
