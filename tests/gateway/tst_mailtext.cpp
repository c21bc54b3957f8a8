/*
 * Checks how mail is turned into the short text of a page, from raw bytes to final lines. Stored
 * mails go through ReadMailText(), which returns 0 and fills a MailText, and the joined text or
 * the Message-ID is compared; bytes that are no mail must give -1. The rules for dropping quotes,
 * signatures and forwarded headers are also tried on plain strings through PageLines(), without
 * any MIME around them. The tests share no state, and their order does not matter.
 */
#include "gateway/mail/MailText.h"

#include <QFile>
#include <QTest>

using gateway::MailBody;

// Mail as cron, backup jobs, UPS daemons and people send it, each with the page
// text it gives.
class TestMailText : public QObject
{
    Q_OBJECT

    static QByteArray fixture(const QString &name)
    {
        // CALLLINK_TEST_DATA must be a string literal set by the build, as it is joined to
        // "/mail/" at compile time.
        QFile file(QStringLiteral(CALLLINK_TEST_DATA "/mail/") + name);
        // A missing fixture aborts the whole run, so it cannot pass for an empty mail.
        if (!file.open(QIODevice::ReadOnly))
            qFatal("no fixture %s", qPrintable(name));
        return file.readAll();
    }

private Q_SLOTS:
    void corpus_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<MailBody>("body");
        QTest::addColumn<QString>("text");

        // This mail is read in three modes: None gives the subject alone, FirstLine adds one line
        // of the body, and All adds the rest, joined by spaces.
        QTest::newRow("ISO-2022-JP subject and body")
            << "iso2022jp.eml" << MailBody::FirstLine
            << QStringLiteral("サーバー停止 本日22時にサーバーを停止します。");
        QTest::newRow("ISO-2022-JP, all lines")
            << "iso2022jp.eml" << MailBody::All
            << QStringLiteral("サーバー停止 本日22時にサーバーを停止します。 作業は30分ほどです。");
        QTest::newRow("ISO-2022-JP, subject only")
            << "iso2022jp.eml" << MailBody::None << QStringLiteral("サーバー停止");
        QTest::newRow("Shift_JIS, 8bit")
            << "shiftjis.eml" << MailBody::FirstLine
            << QStringLiteral("ディスク残量警告 /var の残りは 3% です");
        QTest::newRow("EUC-JP, quoted-printable")
            << "eucjp-qp.eml" << MailBody::FirstLine
            << QStringLiteral("停電 UPS バッテリー運転中 残り12分");
        QTest::newRow("UTF-8 base64, folded subject, leading blank lines")
            << "utf8-base64.eml" << MailBody::All
            << QStringLiteral(
                   "バックアップ失敗 rsync が終了コード 23 で終わりました 詳細はログを参照");
        QTest::newRow("multipart/alternative takes the plain part")
            << "alternative.eml" << MailBody::All
            << QStringLiteral("CPU high on web1 load 12.5 for 10 minutes second line");
        QTest::newRow("HTML only")
            << "html-only.eml" << MailBody::All
            << QStringLiteral("Order failed Payment service & queue down since 03:00");
        QTest::newRow("reply: no quotes, attribution or signature")
            << "reply.eml" << MailBody::All
            << QStringLiteral(
                   "Re: disk full I cleaned /var/log, 40% free now. Call me if it fills again.");
        QTest::newRow("forwarded headers left out")
            << "forwarded.eml" << MailBody::FirstLine
            << QStringLiteral("Fwd: certificate expiry www.example.org expires in 3 days");
        QTest::newRow("a 1 MB attachment is not paged")
            << "attachment.eml" << MailBody::All
            << QStringLiteral("nightly dump dump attached, 1 MB");
        // An encoded word that cannot be decoded stays in the text as it was written, and reading
        // still succeeds.
        QTest::newRow("broken MIME gives what can be read")
            << "broken.eml" << MailBody::All
            << QStringLiteral("壊れた =?utf-8?Q?=E3=81=82 still readable あ");
    }

    void corpus()
    {
        QFETCH(QString, file);
        QFETCH(MailBody, body);
        QFETCH(QString, text);
        gateway::MailText mail;
        QCOMPARE(gateway::ReadMailText(fixture(file), body, mail), 0);
        QCOMPARE(mail.text(), text);
    }

    void messageId()
    {
        gateway::MailText mail;
        QCOMPARE(
            gateway::ReadMailText(fixture(QStringLiteral("iso2022jp.eml")), MailBody::None, mail),
            0);
        QCOMPARE(mail.messageId, QStringLiteral("jis-1@example.org"));
        // The same object is read into again: the Message-ID left by the first mail must be
        // cleared when the second has none.
        QCOMPARE(gateway::ReadMailText(fixture(QStringLiteral("reply.eml")), MailBody::None, mail),
                 0);
        QVERIFY(mail.messageId.isEmpty());
    }

    void unreadable_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("blank lines") << QByteArray("\r\n\r\n");
        // The length is given because the bytes start with a zero; without it the array would be
        // empty and repeat the first row.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\x01", 4);
    }

    void unreadable()
    {
        QFETCH(QByteArray, bytes);
        gateway::MailText mail;
        QCOMPARE(gateway::ReadMailText(bytes, MailBody::All, mail), -1);
    }

    void pageLines_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("signature without its space")
            << "fine\n--\nme" << QStringList{QStringLiteral("fine")};
        // A line ending in a colon counts as an attribution only if a quote follows, as in the row
        // below, where both are dropped.
        QTest::newRow("a colon line before no quote is kept")
            << "Status:\nok" << QStringList{QStringLiteral("Status:"), QStringLiteral("ok")};
        QTest::newRow("Japanese attribution")
            << "了解です\n\n2027年1月3日(日) 9:00 運用 <ops@example.org>:\n> 停止します"
            << QStringList{QStringLiteral("了解です")};
        // One line that looks like a header is not enough to be taken for a forwarded header
        // block.
        QTest::newRow("one header-like line opening the body is kept")
            << "Date: tomorrow 10:00\nbring keys"
            << QStringList{QStringLiteral("Date: tomorrow 10:00"), QStringLiteral("bring keys")};
        // The marker, the header lines under it and the blank line go, and the forwarded body
        // stays.
        QTest::newRow("Japanese forward marker")
            << "見てください\n-------- 転送メッセージ --------\n件名: 障害\n差出人: a@b\n\n本文"
            << QStringList{QStringLiteral("見てください"), QStringLiteral("本文")};
    }

    void pageLines()
    {
        QFETCH(QString, body);
        QFETCH(QStringList, lines);
        QCOMPARE(gateway::PageLines(body), lines);
    }
};

QTEST_GUILESS_MAIN(TestMailText)
#include "tst_mailtext.moc"
