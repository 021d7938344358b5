// The dialog F4: asks for the name under which the score is sent.
#include "online/Submission.h"

#include "state/Program.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace online {
namespace {

// Twips to pixels, at 15 twips a pixel.
constexpr int Px(int twips) { return twips / 15; }

}  // namespace

// Modal: returns only once the dialog has closed. The only send is the button's, which passes the
// text field's current name to SendSubmission; closing by the title bar sends nothing.
void ShowSubmissionDialog(state::Program& program, QWidget* parent)
{
    QDialog F4(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    F4.setObjectName(QStringLiteral("F4"));
    F4.setWindowTitle(QStringLiteral("画目設定"));
    // Px truncates: 6225 twips give 415 pixels and 1350 give 90.
    F4.setFixedSize(Px(6225), Px(1350));
    QFont font(QStringLiteral("IPAGothic"));
    font.setPointSizeF(20.25);

    auto* Label1 = new QLabel(QStringLiteral("↓名前を入力してください。"), &F4);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Px(120), Px(0), Px(5535), Px(495));
    // The field starts from program.PlayerName; this dialog writes no edits back to it.
    auto* Text1 = new QLineEdit(program.PlayerName, &F4);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(Px(0), Px(600), Px(3135), Px(615));
    auto* Command1 = new QPushButton(QStringLiteral("送信"), &F4);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Px(3120), Px(480), Px(2895), Px(735));
    // Not auto-default, so Enter in the text field does not press the send button.
    Command1->setAutoDefault(false);
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Text1),
                       static_cast<QWidget*>(Command1)})
        w->setFont(font);

    // The lambda captures program, Text1 and F4 by reference and runs only during exec below.
    QObject::connect(Command1, &QPushButton::clicked, &F4, [&] {
        SendSubmission(program, Text1->text());
        // Closes after any outcome; SendSubmission's result is not checked.
        F4.accept();
    });
    Text1->setFocus();
    F4.exec();
}

}  // namespace online
