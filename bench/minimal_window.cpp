// The floor of any Qt tool: one main window with a menu bar, a button, a
// list and a text area, and nothing else.
#include <QApplication>
#include <QComboBox>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow w;
    w.menuBar()->addMenu(QStringLiteral("File"))->addAction(QStringLiteral("Exit"), &w, &QWidget::close);
    auto *central = new QWidget(&w);
    auto *button = new QPushButton(QStringLiteral("Open"), central);
    button->setGeometry(12, 12, 100, 30);
    auto *list = new QComboBox(central);
    list->addItems({QStringLiteral("COM1"), QStringLiteral("COM2")});
    list->setGeometry(120, 12, 130, 24);
    auto *text = new QPlainTextEdit(central);
    text->setGeometry(12, 50, 700, 600);
    w.setCentralWidget(central);
    w.resize(718, 690);
    w.show();
    return app.exec();
}
