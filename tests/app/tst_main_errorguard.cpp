/*
 * Tests the error guard and the prompt functions behind it. Guarded runs a body, catches whatever
 * it throws and passes the message, with the full-stop rule applied, to the prompts, where
 * ScriptedPrompts collects it in its errors list. The confirm, message, errorBox and saveFileName
 * calls are checked against the real Qt dialogs. WhenModalOpens and WhenModalMustOpen register a
 * handler before the blocking call, and the handler inspects and answers the next modal dialog of
 * the given type so that the call can return.
 */
#include "ModalDialogs.h"
#include "ScriptedPrompts.h"
#include "oracle/OraError.h"
#include "platform/ErrorGuard.h"
#include "platform/Prompts.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QPushButton>
#include <QtTest/QtTest>

#include <stdexcept>

// The general error box: every slot body runs through the guard, which shows
// the error's message with the full-stop rule and lets nothing escape.
class TestErrorGuard : public QObject
{
    Q_OBJECT

private slots:
    // The row names compare the last character's code with the full stop's. At or below it (a full
    // stop, '!', ',', '-', ')' or a line feed) nothing is added. Above it (a slash, digit, letter
    // or non-ASCII letter) a full stop is appended.
    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "ORA-01017: invalid username/password; logon denied"
                                << "ORA-01017: invalid username/password; logon denied.";
        QTest::newRow("digit") << "ORA-12154: TNS:could not resolve service name 12"
                               << "ORA-12154: TNS:could not resolve service name 12.";
        QTest::newRow("full stop") << "Done." << "Done.";
        QTest::newRow("closing bracket is below") << "failed (x)" << "failed (x)";
        QTest::newRow("hyphen is below") << "a-" << "a-";
        QTest::newRow("comma is below") << "a," << "a,";
        QTest::newRow("exclamation is below") << "Stop!" << "Stop!";
        QTest::newRow("slash is above") << "path a/" << "path a/.";
        QTest::newRow("line feed is below") << "ORA-1\n" << "ORA-1\n";
        QTest::newRow("non-ASCII is above") << QString::fromUtf8("caf\u00e9") << QString::fromUtf8("caf\u00e9.");
        // An empty message gets no full stop, so nothing is shown as a lone '.'.
        QTest::newRow("empty") << "" << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(WithFullStop(message), shown);
    }

    void guardShowsTheMessageOfEachKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        // The access-layer text keeps every line of the stack, and the full stop goes only after
        // the last line.
        QTest::newRow("access layer, whole stack") << 0 << "ORA-01291: missing logfile\nORA-06512: at line 1.";
        QTest::newRow("program") << 1 << QString::fromUtf8("Die Datei \u00abx\u00bb fehlt.");
        QTest::newRow("standard") << 2 << "bad thing.";
        // A thrown value that is not an exception (the int 42 below) still yields a fixed message
        // rather than escaping.
        QTest::newRow("unknown") << 3 << "Unexpected error of unknown kind.";
    }
    void guardShowsTheMessageOfEachKind()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        ScriptedPrompts prompts;
        bool after = false;
        // Guarded returns false when the body threw.
        const bool finished = Guarded([&] {
            switch (kind) {
            case 0: throw EOraError(QStringLiteral("ORA-01291: missing logfile\nORA-06512: at line 1"), 1291);
            case 1: throw EAppError(QString::fromUtf8("Die Datei \u00abx\u00bb fehlt"));
            case 2: throw std::runtime_error("bad thing");
            default: throw 42;
            }
            // Never reached: every case throws, and the check on after proves the throw ended the
            // body.
            after = true;
        });
        QVERIFY(!finished);
        QVERIFY(!after);
        // Exactly one error is reported per failed body, with the rule already applied.
        QCOMPARE(prompts.errors, QStringList{shown});
    }

    void guardRunsABodyThatSucceeds()
    {
        ScriptedPrompts prompts;
        int runs = 0;
        // A body that returns normally makes Guarded return true, runs it once and reports
        // nothing.
        QVERIFY(Guarded([&] { ++runs; }));
        QCOMPARE(runs, 1);
        QVERIFY(prompts.errors.isEmpty());
    }

    // The real boxes behind the prompts: title, icon and buttons as the
    // program's conventions say, and the text shown exactly as given (never
    // read as markup, whatever a server message or file name holds).
    void realBoxes_data()
    {
        QTest::addColumn<int>("kind"); // 0 confirm, 1 message, 2 error box
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("press"); // a button, or 0 for the Escape key
        QTest::addColumn<bool>("result");
        // The combined flags are compared as an int with the box's standardButtons.
        const int yesNo = int(QMessageBox::Yes | QMessageBox::No);
        QTest::newRow("confirm, Yes") << 0 << int(QMessageBox::Warning) << yesNo << int(QMessageBox::Yes) << true;
        QTest::newRow("confirm, No") << 0 << int(QMessageBox::Warning) << yesNo << int(QMessageBox::No) << false;
        // Escape on a Yes/No box answers No, so confirm returns false.
        QTest::newRow("confirm, Escape") << 0 << int(QMessageBox::Warning) << yesNo << 0 << false;
        // message and errorBox return nothing; answer keeps its false default, which these rows
        // expect.
        QTest::newRow("message") << 1 << int(QMessageBox::NoIcon) << int(QMessageBox::Ok) << int(QMessageBox::Ok) << false;
        QTest::newRow("error box") << 2 << int(QMessageBox::Critical) << int(QMessageBox::Ok) << int(QMessageBox::Ok) << false;
    }
    void realBoxes()
    {
        QFETCH(int, kind);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(int, press);
        QFETCH(bool, result);
        SetApplicationTitle(QStringLiteral("Tarnwick for Oracle"));
        // Markup tags and an ampersand must come back unchanged in a plain-text box, so none of
        // them is interpreted.
        const QString text = QStringLiteral("<b>ORA-00942</b>: table <i>x</i> & <img src=y>");
        QString title, shown;
        int shownIcon = -1, shownButtons = -1;
        bool plain = false, seen = false;
        // Registered before the call, because confirm, message and errorBox block until the box is
        // closed.
        WhenModalOpens<QMessageBox>([&](QMessageBox *box) {
            seen = true;
            title = box->windowTitle();
            shown = box->text();
            plain = box->textFormat() == Qt::PlainText;
            shownIcon = int(box->icon());
            shownButtons = int(box->standardButtons());
            // A press of 0 stands for the Escape key.
            if (press)
                box->button(QMessageBox::StandardButton(press))->click();
            else
                QTest::keyClick(box, Qt::Key_Escape);
        });
        bool answer = false;
        switch (kind) {
        case 0: answer = confirm(text); break;
        case 1: message(text); break;
        default: errorBox(text); break;
        }
        QVERIFY(seen);
        QCOMPARE(answer, result);
        QCOMPARE(title, QStringLiteral("Tarnwick for Oracle"));
        QCOMPARE(shown, text);
        QVERIFY(plain);
        QCOMPARE(shownIcon, icon);
        QCOMPARE(shownButtons, buttons);
    }

    // A short message keeps its whole title in the title bar: the box is
    // wide enough for the title and the bar's buttons.
    void shortMessageKeepsItsTitleWhole()
    {
        SetApplicationTitle(QStringLiteral("Tarnwick for Oracle"));
        int width = 0;
        int room = 0;
        WhenModalMustOpen<QMessageBox>([&](QMessageBox *box) {
            QFont bold = box->font();
            bold.setBold(true);
            const QFontMetrics metrics(bold);
            width = box->width();
            // Room is the bold title's width times 5/4 plus five line heights for the title-bar
            // buttons. For example, a 200-pixel title in a font 16 pixels high needs 250 + 80 =
            // 330.
            room = metrics.horizontalAdvance(box->windowTitle()) * 5 / 4 + 5 * metrics.height();
            box->button(QMessageBox::Ok)->click();
        });
        message(QStringLiteral("No logs for explore"));
        // Guards against an empty title, which would make the width check pass trivially.
        QVERIFY(room > 0);
        QVERIFY2(width >= room, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(room)));
    }

    // Saving over an existing file asks first; No goes back to the chooser,
    // Yes gives the file's name.
    void saveChooserAsksBeforeReplacing_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }
    void saveChooserAsksBeforeReplacing()
    {
        QFETCH(bool, replace);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        // The file exists before the chooser opens, so choosing its name must trigger the replace
        // question.
        const QString existing = folder.path() + QStringLiteral("/undo.sql");
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("commit;\n") > 0);
        }
        bool asked = false;
        bool backInChooser = false;
        WhenModalMustOpen<QFileDialog>([&](QFileDialog *chooser) {
            auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            // The name is typed without an extension; the default suffix "sql" passed to
            // saveFileName turns it into undo.sql, the existing file.
            name->setText(QStringLiteral("undo"));
            // Registered before accept, since accept opens the replace box and waits on it.
            WhenModalMustOpen<QMessageBox>([&](QMessageBox *box) {
                asked = box->standardButtons().testFlag(QMessageBox::Yes)
                    && box->standardButtons().testFlag(QMessageBox::No);
                box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
            });
            // The cast reaches accept through QDialog's public interface; the virtual call still
            // runs the file dialog's own accept, which asks about replacing.
            static_cast<QDialog *>(chooser)->accept();
            // After No the chooser stays open; it is rejected so that saveFileName returns an
            // empty name.
            backInChooser = chooser->isVisible();
            if (backInChooser)
                chooser->reject();
        });
        const QString chosen = saveFileName(QStringLiteral("Save script to file"), folder.path(),
                                            QStringLiteral("SQL Files (*.sql)"), QStringLiteral("sql"));
        QVERIFY(asked);
        QCOMPARE(backInChooser, !replace);
        QCOMPARE(chosen, replace ? existing : QString());
        // Choosing a name only returns it; the existing file is neither written nor removed.
        QVERIFY(QFile::exists(existing));
    }
};

QTEST_MAIN(TestErrorGuard)
#include "tst_main_errorguard.moc"
