// The Arabic table and the routes texts take to it: App.trans, Qt's translation calls through the
// installed translator, and the QML's qsTr bindings, which switch language when the controller
// retranslates them. The table is checked whole: every text of the interface is a key, every value
// keeps its key's placeholders and blanks, and every text the QML passes is in it.

#include "testenv.h"

#include "app/appcontroller.h"
#include "controllerfixture.h"
#include "ui/dynamictranslator.h"
#include "ui/translationtable.h"

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>

#include <memory>

using namespace qv::test;

namespace {

// The interface's texts, one per line, a line break inside a text written as backslash-n.
QStringList interfaceTexts()
{
    QFile file(QStringLiteral(QV_TEST_DATA_DIR "/interface_texts.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList texts;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (!line.isEmpty())
            texts << QString(line).replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    }
    return texts;
}

// The placeholders of a text (%1, %L2, %n), sorted, so that their order may differ.
QStringList placeholders(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("%L?\\d+|%n"));
    QStringList found;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        found << it.next().captured();
    found.sort();
    return found;
}

int leadingBlanks(const QString &text)
{
    int n = 0;
    while (n < text.size() && text.at(n) == QLatin1Char(' '))
        ++n;
    return n;
}

int trailingBlanks(const QString &text)
{
    int n = 0;
    while (n < text.size() && text.at(text.size() - 1 - n) == QLatin1Char(' '))
        ++n;
    return n;
}

// The string literal that starts at `from` (after optional blanks), JavaScript escapes resolved;
// a null string when there is none.
QString literalAt(const QString &source, qsizetype from)
{
    while (from < source.size() && source.at(from).isSpace())
        ++from;
    if (from >= source.size()
        || (source.at(from) != QLatin1Char('"') && source.at(from) != QLatin1Char('\'')))
        return {};
    const QChar quote = source.at(from);
    QString text(QLatin1String(""));
    for (qsizetype i = from + 1; i < source.size(); ++i) {
        const QChar c = source.at(i);
        if (c == quote)
            return text;
        if (c != QLatin1Char('\\') || i + 1 >= source.size()) {
            text += c;
            continue;
        }
        const QChar escaped = source.at(++i);
        if (escaped == QLatin1Char('n'))
            text += QLatin1Char('\n');
        else if (escaped == QLatin1Char('t'))
            text += QLatin1Char('\t');
        else if (escaped == QLatin1Char('u') && i + 4 < source.size()) {
            text += QChar(char16_t(source.mid(i + 1, 4).toUShort(nullptr, 16)));
            i += 4;
        } else
            text += escaped;
    }
    return {};
}

} // namespace

class TestTranslation : public QObject
{
    Q_OBJECT

private slots:
    void everyInterfaceTextIsInTheTable()
    {
        const QStringList texts = interfaceTexts();
        QCOMPARE(texts.size(), 662);
        const QHash<QString, QString> &table = qv::ui::arabicTable();
        QStringList missing;
        for (const QString &text : texts) {
            if (!table.contains(text))
                missing << text;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(" | "))));
        // Qt's route answers each of them: the Arabic text in Arabic, nothing (the source text
        // stays) in English and where both read the same.
        DynamicTranslator arabic([] { return QStringLiteral("ar"); });
        DynamicTranslator english([] { return QStringLiteral("en"); });
        for (const QString &text : texts) {
            const QByteArray source = text.toUtf8();
            const QString value = table.value(text);
            QCOMPARE(arabic.translate("Any", source.constData()), value == text ? QString() : value);
            QVERIFY(english.translate("Any", source.constData()).isNull());
        }
        std::size_t entries = 0;
        qv::ui::arabicEntries(&entries);
        QCOMPARE(qsizetype(entries), table.size()); // one entry per English text
    }

    void valuesKeepPlaceholdersAndBlanks()
    {
        static const QRegularExpression arabic(QStringLiteral("[\\x{0600}-\\x{06FF}]"));
        // Texts that read the same in both languages.
        const QStringList same { QStringLiteral("MP3"), QStringLiteral("00:00"), QStringLiteral("01:30"),
            QStringLiteral("file.bin"), QStringLiteral("https://..."), QStringLiteral("Safari"),
            QStringLiteral("Tarrowind") };
        const QHash<QString, QString> &table = qv::ui::arabicTable();
        QStringList wrong;
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            const QString &key = it.key();
            const QString &value = it.value();
            const bool ok = placeholders(key) == placeholders(value)
                && leadingBlanks(key) == leadingBlanks(value) && trailingBlanks(key) == trailingBlanks(value)
                && (same.contains(key) ? value == key : value.contains(arabic));
            if (!ok)
                wrong << key + QStringLiteral(" => ") + value;
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // Every text the window's QML passes to qsTr or App.trans as a literal is a key of the table,
    // so no English text can be added to a page without its Arabic.
    void everyQmlTextIsInTheTable()
    {
        const QHash<QString, QString> &table = qv::ui::arabicTable();
        static const QRegularExpression call(QStringLiteral("\\b(qsTr|App\\.trans)\\s*\\("));
        QStringList missing;
        int found = 0;
        QDirIterator files(QStringLiteral(QV_TEST_DATA_DIR "/../../qml"), { QStringLiteral("*.qml") },
            QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString source = QString::fromUtf8(file.readAll());
            for (auto it = call.globalMatch(source); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                const QString text = literalAt(source, match.capturedEnd());
                if (text.isNull())
                    continue; // a text chosen at run time
                ++found;
                if (!table.contains(text))
                    missing << QFileInfo(path).fileName() + QStringLiteral(": ") + text;
            }
        }
        QVERIFY(found > 0);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << QStringLiteral("en") << QStringLiteral("Settings")
                                 << QStringLiteral("Settings");
        QTest::newRow("Arabic") << QStringLiteral("ar") << QStringLiteral("Settings")
                                << QStringLiteral("الإعدادات");
        QTest::newRow("case matters")
            << QStringLiteral("ar") << QStringLiteral("settings") << QStringLiteral("settings");
        QTest::newRow("blanks matter")
            << QStringLiteral("ar") << QStringLiteral(" of ") << QStringLiteral(" من ");
        QTest::newRow("without its blanks")
            << QStringLiteral("ar") << QStringLiteral("of") << QStringLiteral("of");
        QTest::newRow("trailing blank") << QStringLiteral("ar") << QStringLiteral("Clip length ")
                                        << qv::ui::arabicTable().value(QStringLiteral("Clip length "));
        QTest::newRow("without its trailing blank")
            << QStringLiteral("ar") << QStringLiteral("Clip length") << QStringLiteral("Clip length");
        QTest::newRow("placeholders")
            << QStringLiteral("ar") << QStringLiteral("Duration too short (%1s < %2s)")
            << QStringLiteral("المدة قصيرة جداً (%1 ثانية < %2 ثانية)");
        QTest::newRow("another language reads Arabic")
            << QStringLiteral("fr") << QStringLiteral("Completed") << QStringLiteral("المكتملة");
        QTest::newRow("English in capitals is not English")
            << QStringLiteral("EN") << QStringLiteral("Paused") << QStringLiteral("مؤقت");
        QTest::newRow("upper-case status")
            << QStringLiteral("ar") << QStringLiteral("PAUSED") << QStringLiteral("مؤقت");
        QTest::newRow("not in the table") << QStringLiteral("ar") << QStringLiteral("Nothing like this")
                                          << QStringLiteral("Nothing like this");
    }

    void lookups()
    {
        QFETCH(QString, language);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QVERIFY(!expected.isEmpty());
        DynamicTranslator translator([language] { return language; });
        QCOMPARE(translator.text(key), expected);
        // Qt's route: a null answer where the text stays as it is, so Qt keeps its source text.
        const QString answer = translator.translate("Any", key.toUtf8().constData());
        QCOMPARE(answer.isNull(), expected == key);
        if (!answer.isNull())
            QCOMPARE(answer, expected);
        QVERIFY(translator.translate("Any", nullptr).isNull());
    }

    // The controller's language reaches App.trans, Qt's translation calls and the QML's qsTr
    // bindings, which follow a change at once.
    void switchingLanguageRetranslates()
    {
        auto app = headlessController();
        QQmlEngine engine;
        app->setQmlEngine(&engine);
        engine.rootContext()->setContextProperty(QStringLiteral("App"), app.get());
        QQmlComponent component(&engine);
        component.setData("import QtQml\nQtObject {\n"
                          "  property string fixed: qsTr(\"Settings\")\n"
                          "  property string chosen: App.trans(\"Completed\")\n"
                          "}\n",
            QUrl(QStringLiteral("qrc:/test/texts.qml")));
        std::unique_ptr<QObject> texts(component.create());
        QVERIFY2(texts, qPrintable(component.errorString()));
        QCOMPARE(texts->property("fixed").toString(), QStringLiteral("Settings"));

        app->setLanguage(QStringLiteral("ar"));
        QCOMPARE(texts->property("fixed").toString(), QStringLiteral("الإعدادات"));
        QCOMPARE(app->trans(QStringLiteral("Completed")), QStringLiteral("المكتملة"));
        QCOMPARE(QCoreApplication::translate("AppController", "Settings"), QStringLiteral("الإعدادات"));

        app->setLanguage(QStringLiteral("en"));
        QCOMPARE(texts->property("fixed").toString(), QStringLiteral("Settings"));
        QCOMPARE(app->trans(QStringLiteral("Completed")), QStringLiteral("Completed"));
    }

    // The language is read from the store once and kept: a change written behind the controller's
    // back is not seen, its own setter's is.
    void languageIsKeptInMemory()
    {
        auto app = headlessController();
        QSettings().setValue(QStringLiteral("app/language"), QStringLiteral("ar"));
        QCOMPARE(app->language(), QStringLiteral("en"));
        QCOMPARE(app->trans(QStringLiteral("Settings")), QStringLiteral("Settings"));
        app->setLanguage(QStringLiteral("ar"));
        QCOMPARE(app->trans(QStringLiteral("Settings")), QStringLiteral("الإعدادات"));
        QSettings().remove(QStringLiteral("app/language"));
        QCOMPARE(app->language(), QStringLiteral("ar"));
    }
};

QV_TEST_GUI_MAIN(TestTranslation)
#include "tst_translation.moc"
