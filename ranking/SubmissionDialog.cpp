/*
 * Shows a modal, fixed-size dialog with a prompt, a name box filled with program.playerName and a
 * send button. Pressing the button disables it, passes the box's text to online::SendSubmission,
 * keeps that text as the result when the send succeeds, and closes the dialog. The function
 * returns once exec ends.
 */
#include "ranking/SubmissionDialog.h"

#include "online/Submission.h"
#include "platform/Fonts.h"
#include "platform/Twips.h"
#include "state/ProgramCore.h"

#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ranking {

using plat::TwipsToPixels;

std::optional<QString> ShowSubmissionDialog(state::ProgramCore& program, QWidget* parent)
{
    // Set only by a successful send, so closing the dialog any other way returns nothing.
    std::optional<QString> sentName;
    QDialog dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog.setObjectName(QStringLiteral("submissionDialog"));
    dialog.setWindowTitle(QStringLiteral("画目設定"));
    // Sizes and places are given in twips and turned into pixels.
    dialog.setFixedSize(TwipsToPixels(6225), TwipsToPixels(1350));
    const QFont font = plat::GothicFont(20.25);

    auto* prompt = new QLabel(QStringLiteral("↓名前を入力してください。"), &dialog);
    prompt->setObjectName(QStringLiteral("prompt"));
    prompt->setGeometry(TwipsToPixels(120), TwipsToPixels(0), TwipsToPixels(5535), TwipsToPixels(495));
    auto* nameBox = new QLineEdit(program.playerName, &dialog);
    nameBox->setObjectName(QStringLiteral("nameBox"));
    nameBox->setGeometry(TwipsToPixels(0), TwipsToPixels(600), TwipsToPixels(3135), TwipsToPixels(615));
    auto* sendButton = new QPushButton(QStringLiteral("送信"), &dialog);
    sendButton->setObjectName(QStringLiteral("sendButton"));
    sendButton->setGeometry(TwipsToPixels(3120), TwipsToPixels(480), TwipsToPixels(2895), TwipsToPixels(735));
    // Not auto-default, so Enter in the name box does not press it.
    sendButton->setAutoDefault(false);
    for (QWidget* w : {static_cast<QWidget*>(prompt), static_cast<QWidget*>(nameBox),
                       static_cast<QWidget*>(sendButton)})
        w->setFont(font);

    QObject::connect(sendButton, &QPushButton::clicked, &dialog, [&] {
        // Opening the page lets window events run: no second send from this dialog meanwhile.
        sendButton->setEnabled(false);
        if (online::SendSubmission(program, nameBox->text()))
            sentName = nameBox->text();
        // Closes the dialog whether or not the send succeeded; sentName tells the two apart.
        dialog.accept();
    });
    nameBox->setFocus();
    dialog.exec();
    return sentName;
}

}  // namespace ranking
