/*
 * Tests how frame numbers and time codes are parsed, corrected and shown for clips of different
 * rates, field orders, offsets and lengths. pTstOpenClip makes a project with one clip and hands
 * it to the project manager, because the validator is given no project of its own. Text then runs
 * through fixup, validate and the parser, and the round-trip tests start from the display string
 * and expect the same frame back. Clips with fields count fields, not frames, and the field order
 * decides which letter comes first.
 */
#include "TestEnvironment.h"

#include "app/ProjectManagerInstance.h"
#include "app/ShellAccessors.h"
#include "standin/testing/testing.h"
#include "velmor.h"
#include "widgets/CWKLineEditTimeCode.h"
#include "widgets/CWKTimeCodeParser.h"
#include "widgets/CWKTimeCodeValidator.h"

#include <QSignalSpy>

namespace {
// A project whose main clip has the given timing, made the program's project.
CW_Instance pTstOpenClip(float rate, int fieldMode, int first, unsigned int count, bool timecode, int offset = 0)
{
    const CW_Instance project = standin::testing::pCreateProject();
    CW_BaseClipInfo clip;
    clip.fFrameRate = rate;
    clip.iFieldMode = fieldMode;
    clip.iFirstIndex = first;
    clip.uiCount = count;
    clip.iFrameOffset = offset;
    standin::testing::vRegisterClip(project, 1, clip);
    standin::testing::vSetUseTimeCode(project, timecode);
    // The validator looks here for its timing, so this must run before fixup is called.
    ProjectManagerInstance::instance()->setInstance(project);
    return project;
}

// Parses text as the edit would hold it and returns the number. The parser must not change the
// edit, so altered text gives -999999, which no row expects.
int iTstParse(const QString& text, int fps, int fieldMode, bool fieldLetter = true)
{
    QLineEdit edit(text);
    const bool interlaced = fieldMode == CW_UPPER_FIELD_FIRST || fieldMode == CW_LOWER_FIELD_FIRST;
    // The limits 0 and 100 are passed on, yet the rows expect larger results such as 99999, so the
    // parser leaves clamping to the validator.
    const int parsed = iParseTimecodeEdit(&edit, fps, interlaced, fieldLetter, fieldMode == CW_UPPER_FIELD_FIRST,
        fieldMode == CW_LOWER_FIELD_FIRST, 0, 100);
    return edit.text() == text ? parsed : -999999;
}
} // namespace

class TstTimeCodeEdit : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test function and data row. The manager lets go of the project before the
    // testing state is reset, so it does not hold on to one from a finished test.
    void cleanup()
    {
        ProjectManagerInstance::instance()->setInstance(nullptr);
        standin::testing::vReset();
    }

    void parsingReadsFramesFieldsAndTimeCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("fps");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<bool>("fieldLetter");
        QTest::addColumn<int>("expected");
        const int upper = CW_UPPER_FIELD_FIRST, lower = CW_LOWER_FIELD_FIRST, progressive = CW_PROGRESSIVE;
        // The field that comes first gets the even number: 12:U is 2 * 12 = 24 and 12:L is 25 when
        // upper is first, and the other way round when lower is.
        QTest::newRow("upper first, U") << "12:U" << 25 << upper << true << 24;
        QTest::newRow("upper first, L") << "12:L" << 25 << upper << true << 25;
        QTest::newRow("lower first, L") << "12:L" << 25 << lower << true << 24;
        QTest::newRow("lower first, U") << "12:U" << 25 << lower << true << 25;
        QTest::newRow("no letter reads as upper") << "12" << 25 << upper << true << 24;
        QTest::newRow("comma reads as upper") << "12:," << 25 << lower << true << 25;
        QTest::newRow("one hour at 25") << "01:00:00:00" << 25 << progressive << true << 90000;
        QTest::newRow("a second and five") << "00:00:01:05" << 25 << progressive << true << 30;
        // One second and five frames at 25 are 30 frames, so 60 fields, and L adds one when upper
        // comes first.
        QTest::newRow("fields, lower letter") << "00:00:01:05:L" << 25 << upper << true << 61;
        // Without letters the last pair counts fields: one second is 50 fields, and 5 more make
        // 55.
        QTest::newRow("fields counted without letters") << "00:00:01:05" << 25 << upper << false << 55;
        // Digits are read from fixed columns, with a colon or a missing character counted as 0:
        // "1:" gives 10 hours, ":3" 3 minutes and "4" 40 seconds. That is 36220 seconds, times 25
        // = 905500.
        QTest::newRow("read by columns") << "1:2:3:4" << 25 << progressive << true << 905500;
        QTest::newRow("missing frames") << "01:02:03" << 25 << progressive << true << 93075;
        QTest::newRow("frame number in time-code form") << "12:U" << 30 << upper << true << 24;
        QTest::newRow("not clamped") << "99999" << 25 << progressive << true << 99999;
        QTest::newRow("seven digits") << "1234567" << 25 << progressive << true << 1234567;
        // The parser takes whole rates, so 29.97 is rounded to 30 and ten seconds give 300.
        QTest::newRow("at 29.97 counted as 30") << "00:00:10:00" << iRoundAbs(29.97f) << progressive << true << 300;
    }

    void parsingReadsFramesFieldsAndTimeCodes()
    {
        QFETCH(QString, text);
        QFETCH(int, fps);
        QFETCH(int, fieldMode);
        QFETCH(bool, fieldLetter);
        QFETCH(int, expected);
        QCOMPARE(iTstParse(text, fps, fieldMode, fieldLetter), expected);
    }

    // The fields show frames counted from 0 plus the frame offset, or as time code without
    // it, whatever the clip's first file number; the correction keeps the text to those.
    void correctionRepairsClampsAndReformats_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<bool>("timecode");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const int upper = CW_UPPER_FIELD_FIRST, lower = CW_LOWER_FIELD_FIRST, progressive = CW_PROGRESSIVE;
        QTest::newRow("frame above the range") << 25.f << progressive << false << 0 << 0 << 100 << "150"
                                               << "99";
        // The shown range is offset to offset + count - 1, here 10 to 109.
        QTest::newRow("frame below the offset") << 25.f << progressive << false << 0 << 10 << 100 << "5"
                                                << "10";
        QTest::newRow("last frame from the offset") << 25.f << progressive << false << 0 << 10 << 100 << "200"
                                                    << "109";
        QTest::newRow("files from 1001, offset 1: a shown frame stays")
            << 25.f << progressive << false << 1001 << 1 << 24 << "5"
            << "5";
        QTest::newRow("files from 1001, offset 1: below the first shown")
            << 25.f << progressive << false << 1001 << 1 << 24 << "0"
            << "1";
        QTest::newRow("files from 1001, offset 1: beyond the last shown")
            << 25.f << progressive << false << 1001 << 1 << 24 << "1024"
            << "24";
        // Text that is no number becomes the first shown frame, here the offset 1.
        QTest::newRow("not a number") << 25.f << progressive << false << 1001 << 1 << 24 << "x"
                                      << "1";
        QTest::newRow("field letter added") << 25.f << upper << false << 0 << 0 << 100 << "12"
                                            << "12:U";
        QTest::newRow("lower first keeps U odd") << 25.f << lower << false << 0 << 0 << 100 << "12:U"
                                                 << "12:U";
        QTest::newRow("lower first, L") << 25.f << lower << false << 0 << 0 << 100 << "12:l"
                                        << "12:L";
        // 70:U is field 140, beyond the last one, 99, which is 2 * 49 + 1 and so 49:L.
        QTest::newRow("fields clamp to the last") << 25.f << upper << false << 0 << 0 << 100 << "70:U"
                                                  << "49:L";
        // 20:L is field 41 and the range is 3 to 50. An odd offset must not swap the typed letter.
        QTest::newRow("fields with an odd offset keep the typed field")
            << 25.f << upper << false << 1001 << 3 << 48 << "20:L"
            << "20:L";
        QTest::newRow("fields, lower first, offset 2") << 25.f << lower << false << 1001 << 2 << 48 << "7:U"
                                                       << "7:U";
        QTest::newRow("fields with an offset clamp to the last shown")
            << 25.f << upper << false << 1001 << 2 << 48 << "30:U"
            << "24:L";
        QTest::newRow("time code stays") << 25.f << progressive << true << 0 << 0 << 100 << "00:00:01:05"
                                         << "00:00:01:05";
        QTest::newRow("time code, files from 1: the first frame")
            << 25.f << progressive << true << 1 << 1 << 100 << "00:00:00:00"
            << "00:00:00:00";
        // Four seconds are frame 100, one past the last. Frame 99 is 3 * 25 + 24, and the offset
        // of 100 is not added.
        QTest::newRow("time code carries no offset")
            << 25.f << progressive << true << 1001 << 100 << 100 << "00:00:04:00"
            << "00:00:03:24";
        QTest::newRow("time code fields, files from 1001")
            << 25.f << upper << true << 1001 << 2 << 100 << "00:00:00:00:U"
            << "00:00:00:00:U";
        // The count of 2000000 leaves room for frame 905500, so only the reading by columns is
        // tested, not the clamp.
        QTest::newRow("time code by columns") << 25.f << progressive << true << 0 << 0 << 2000000 << "1:2:3:4"
                                              << "10:03:40:00";
        QTest::newRow("time code clamped") << 25.f << progressive << true << 0 << 0 << 100 << "00:00:10:00"
                                           << "00:00:03:24";
        QTest::newRow("time code gains a field") << 25.f << upper << true << 0 << 0 << 200 << "00:00:01:05"
                                                 << "00:00:01:05:U";
        QTest::newRow("time code at 29.97") << 29.97f << progressive << true << 0 << 0 << 1000 << "00:00:10:00"
                                            << "00:00:10:00";
        // 59.94 rounds to 60, so frame 30 of a second is valid. The field is 2 * 630 + 1 = 1261,
        // inside the 10000.
        QTest::newRow("time code at 59.94, lower first")
            << 59.94f << lower << true << 0 << 0 << 10000 << "00:00:10:30:U"
            << "00:00:10:30:U";
        QTest::newRow("long frame number") << 25.f << progressive << false << 0 << 0 << 2000000 << "1234567"
                                           << "1234567";
    }

    void correctionRepairsClampsAndReformats()
    {
        QFETCH(float, rate);
        QFETCH(int, fieldMode);
        QFETCH(bool, timecode);
        QFETCH(int, first);
        QFETCH(int, offset);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        pTstOpenClip(rate, fieldMode, first, unsigned(count), timecode, offset);
        CWKTimeCodeValidator validator;
        QString corrected = text;
        validator.fixup(corrected);
        QCOMPARE(corrected, expected);
        int position = 0;
        // Corrected text has to be acceptable, since QLineEdit holds back editingFinished while
        // its validator refuses the text.
        QCOMPARE(validator.validate(corrected, position), QValidator::Acceptable);
    }

    // Every frame of the clip, shown as the main window shows it, passes the correction
    // unchanged and reads back as that frame once the offset is taken off.
    void everyShownFrameIsKeptAndReadBack_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<int>("fieldMode");
        QTest::addColumn<bool>("timecode");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("count");
        const int upper = CW_UPPER_FIELD_FIRST, lower = CW_LOWER_FIELD_FIRST, progressive = CW_PROGRESSIVE;
        QTest::newRow("files from 1001, offset 1") << 25.f << progressive << false << 1001 << 1 << 24;
        QTest::newRow("files from 1, no offset") << 25.f << progressive << false << 1 << 0 << 50;
        // 90000 is one hour at 25 frames a second; the shown numbers run to 90029.
        QTest::newRow("offset of an hour") << 25.f << progressive << false << 0 << 90000 << 30;
        QTest::newRow("fields, upper first, offset 2") << 25.f << upper << false << 1001 << 2 << 48;
        QTest::newRow("fields, upper first, odd offset") << 25.f << upper << false << 1001 << 3 << 48;
        QTest::newRow("fields, lower first, offset 1") << 25.f << lower << false << 7 << 1 << 40;
        QTest::newRow("time code, files from 1") << 25.f << progressive << true << 1 << 1 << 100;
        QTest::newRow("time code fields, files from 1001") << 29.97f << upper << true << 1001 << 2 << 140;
    }

    void everyShownFrameIsKeptAndReadBack()
    {
        QFETCH(float, rate);
        QFETCH(int, fieldMode);
        QFETCH(bool, timecode);
        QFETCH(int, first);
        QFETCH(int, offset);
        QFETCH(int, count);
        pTstOpenClip(rate, fieldMode, first, unsigned(count), timecode, offset);
        const bool interlaced = fieldMode != CW_PROGRESSIVE;
        const bool lowerFirst = fieldMode == CW_LOWER_FIELD_FIRST;
        // Time code is shown without the offset, so nothing may be taken off again below.
        const int shownOffset = timecode ? 0 : offset;
        CWKTimeCodeValidator validator;
        QLineEdit edit;
        for (int frame = 0; frame < count; ++frame) {
            QString text = qstrGetFrameDisplayString(frame, rate, timecode, interlaced, lowerFirst, true, shownOffset);
            const QString shown = text;
            validator.fixup(text);
            QCOMPARE(text, shown);
            int position = 0;
            QCOMPARE(validator.validate(text, position), QValidator::Acceptable);
            edit.setText(text);
            // The parser returns the number as shown, offset included. With offset 90000, frame 5
            // reads back as 90005 and the subtraction gives 5.
            QCOMPARE(iParseTimecodeEdit(&edit, iRoundAbs(rate), interlaced, true, fieldMode == CW_UPPER_FIELD_FIRST,
                         lowerFirst, first, count)
                    - shownOffset,
                frame);
        }
    }

    void theTypedFrameIsTheFrameLandedOn_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<int>("fieldMode");
        // Four rates with three field modes give twelve rows. The parser is given the fractional
        // rates rounded to 24, 30 and 60, so the display has to count the same way.
        for (float rate : {23.976f, 29.97f, 59.94f, 25.0f}) {
            for (int mode : {int(CW_PROGRESSIVE), int(CW_UPPER_FIELD_FIRST), int(CW_LOWER_FIELD_FIRST)})
                QTest::addRow("%.3f fps, field mode %d", double(rate), mode) << rate << mode;
        }
    }

    void theTypedFrameIsTheFrameLandedOn()
    {
        QFETCH(float, rate);
        QFETCH(int, fieldMode);
        const unsigned int count = 20000;
        pTstOpenClip(rate, fieldMode, 0, count, true);
        const bool interlaced = fieldMode != CW_PROGRESSIVE;
        const bool lowerFirst = fieldMode == CW_LOWER_FIELD_FIRST;
        CWKTimeCodeValidator validator;
        QLineEdit edit;
        // 37 shares no factor with the 24, 25, 30 or 60 frames of a second, nor with twice those,
        // so the samples reach each frame position and both fields without testing all 20000
        // numbers.
        for (int frame = 0; frame < int(count); frame += 37) {
            QString text = qstrGetFrameDisplayString(frame, rate, true, interlaced, lowerFirst, true, 0);
            const QString shown = text;
            validator.fixup(text);
            QCOMPARE(text, shown);
            edit.setText(text);
            QCOMPARE(iParseTimecodeEdit(&edit, iRoundAbs(rate), interlaced, true, fieldMode == CW_UPPER_FIELD_FIRST,
                         lowerFirst, 0, int(count)),
                frame);
        }
    }

    void patternsFollowTheProject()
    {
        CWKLineEditTimeCode edit;
        // validate takes its text by non-const reference, so the lambda takes a copy that it may
        // change.
        auto accepts = [&edit](QString text) {
            int position = 0;
            return edit.pGetValidator()->validate(text, position) == QValidator::Acceptable;
        };
        const CW_Instance project = pTstOpenClip(25.f, CW_PROGRESSIVE, 0, 100, false);
        edit.vUpdateRegExp(project);
        QVERIFY(accepts(QStringLiteral("15")));
        // The pattern checks form, not range: 99999 passes though the clip ends at 99.
        QVERIFY(accepts(QStringLiteral("99999")));
        QVERIFY(!accepts(QStringLiteral("123456")));
        QVERIFY(!accepts(QStringLiteral("00:00:01:05")));

        standin::testing::vSetUseTimeCode(project, true);
        edit.vUpdateRegExp(project);
        QVERIFY(accepts(QStringLiteral("00:00:01:05")));
        QVERIFY(!accepts(QStringLiteral("15")));

        // A clip of 3000000 fields lets numbers have seven digits, where the short clip stopped at
        // five, and fields make the letter required.
        const CW_Instance fields = pTstOpenClip(25.f, CW_LOWER_FIELD_FIRST, 0, 3000000, false);
        edit.vUpdateRegExp(fields);
        QVERIFY(accepts(QStringLiteral("1234567:L")));
        QVERIFY(!accepts(QStringLiteral("1234567")));
        // A null project keeps the pattern.
        edit.vUpdateRegExp(nullptr);
        // The lower-case letter passes here; turning it into a capital is left to the correction.
        QVERIFY(accepts(QStringLiteral("12:u")));
    }

    void withoutAProjectTheTextStaysAsTyped()
    {
        // cleanup leaves the manager without a project, so fixup has no timing to work with and
        // leaves even an incomplete time code alone.
        CWKTimeCodeValidator validator;
        QString text = QStringLiteral("1:2");
        validator.fixup(text);
        QCOMPARE(text, QStringLiteral("1:2"));
    }

    void onlyTypingCommitsAndOnlyOnce()
    {
        const CW_Instance project = pTstOpenClip(25.f, CW_PROGRESSIVE, 0, 100, false);
        QWidget window;
        auto* edit = new CWKLineEditTimeCode(&window);
        auto* other = new QLineEdit(&window);
        other->move(0, 40);
        edit->vUpdateRegExp(project);
        edit->setText(QStringLiteral("5"));
        window.show();
        window.activateWindow();
        // Focus events reach the edits only in an active window.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy changed(edit, &CWKLineEditTimeCode::valueChanged);

        // Gaining and losing focus without a key press must not emit, even after the setText
        // above.
        edit->setFocus();
        other->setFocus();
        QCOMPARE(changed.count(), 0);

        edit->setFocus();
        // End puts the cursor behind the 5, so the keys make 500, which Return corrects to the
        // last frame, 99, and commits once.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, QStringLiteral("00"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(edit->text(), QStringLiteral("99"));
        // The text was committed by Return, so leaving the edit must not commit it again.
        other->setFocus();
        QCOMPARE(changed.count(), 1);

        edit->setFocus();
        // Deleting counts as typing: 99 becomes 9, and losing focus commits it.
        QTest::keyClick(edit, Qt::Key_Backspace);
        other->setFocus();
        QCOMPARE(changed.count(), 2);
        QCOMPARE(edit->text(), QStringLiteral("9"));
    }
};

PLINTRA_TEST_MAIN(TstTimeCodeEdit)
#include "tst_timecodeedit.moc"
