// The daily start and stop rules with a clock the test sets, and the post-queue countdown through
// the recording power layer.

#include "testenv.h"

#include "platform/power.h"
#include "tasklist/dailyscheduler.h"
#include "tasklist/postqueuecountdown.h"

#include <QSignalSpy>

#include <map>
#include <memory>

using qv::platform::PowerAction;
using qv::platform::RecordingPowerControl;
using Rule = ScheduleSettings::Rule;

namespace {

// Keeps the settings in maps that cases edit directly; setLastRun stores whatever stamp the
// scheduler writes so cases can read it back through lastRun.
class MemorySchedule : public ScheduleSettings
{
public:
    // at() throws for a missing key, so both rules must stay in the enabled and times maps.
    bool ruleEnabled(Rule rule) const override { return enabled.at(rule); }
    QString ruleTime(Rule rule) const override { return times.at(rule); }
    QString scheduleDays() const override { return days; }
    // A rule that never fired has no entry and reads as a null string, which is what startRule
    // expects when nothing fires.
    QString lastRun(Rule rule) const override { return stamps.count(rule) ? stamps.at(rule) : QString(); }
    void setLastRun(Rule rule, const QString &stamp) override { stamps[rule] = stamp; }

    // Start is on and Stop is off, so a case sees only startDue unless it enables Stop.
    std::map<Rule, bool> enabled { { Rule::Start, true }, { Rule::Stop, false } };
    std::map<Rule, QString> times { { Rule::Start, QStringLiteral("20:00") },
        { Rule::Stop, QStringLiteral("23:00") } };
    QString days;
    std::map<Rule, QString> stamps;
};

// 2026-03-02 is a Monday.
QDateTime at(int day, const char *time)
{
    // Builds a time on the given day of one fixed month; the format requires seconds, as in
    // "07:30:00".
    return QDateTime(
        QDate(2026, 3, day), QTime::fromString(QString::fromLatin1(time), QStringLiteral("HH:mm:ss")));
}

struct Fixture
{
    MemorySchedule settings;
    // The scheduler reads now through the lambda on every tick, so assigning now moves the clock.
    QDateTime now = at(2, "07:00:00");
    // The lambda captures this, so a Fixture must not be copied or moved. settings and now are
    // declared before scheduler, so they are built first.
    DailyScheduler scheduler { settings, [this] { return now; } };
    QSignalSpy started { &scheduler, &DailyScheduler::startDue };
    QSignalSpy stopped { &scheduler, &DailyScheduler::stopDue };
};

} // namespace

class TestDailyScheduler : public QObject
{
    Q_OBJECT

private slots:
    void startRule_data()
    {
        // The rows show how days are read: names are split on commas, an empty piece is skipped,
        // matching is exact and case sensitive (so "mon" and " Tue" fail), and blank means every
        // day.
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("days");
        QTest::addColumn<int>("day");
        QTest::addColumn<bool>("fires");
        QTest::newRow("every day") << "07:30"
                                   << "" << 3 << true;
        QTest::newRow("blank days mean every day") << "07:30"
                                                   << "  " << 7 << true;
        QTest::newRow("Monday of Mon,Wed") << "07:30"
                                           << "Mon,Wed" << 2 << true;
        QTest::newRow("Tuesday of Mon,Wed") << "07:30"
                                            << "Mon,Wed" << 3 << false;
        QTest::newRow("empty piece") << "07:30"
                                     << "Mon,,Wed" << 4 << true;
        QTest::newRow("lower case") << "07:30"
                                    << "mon" << 2 << false;
        QTest::newRow("blank before a name") << "07:30"
                                             << "Mon, Tue" << 3 << false;
        // Day 8 is the Sunday after the Monday on day 2.
        QTest::newRow("Sunday") << "07:30"
                                << "Sun" << 8 << true;
        // The time must match the tick's minute exactly and must be two-digit HH:mm, so "7:30",
        // "8pm" and "25:00" never fire.
        QTest::newRow("another minute") << "07:31"
                                        << "" << 2 << false;
        QTest::newRow("no such hour") << "25:00"
                                      << "" << 2 << false;
        QTest::newRow("not HH:mm") << "8pm"
                                   << "" << 2 << false;
        QTest::newRow("one digit hour") << "7:30"
                                        << "" << 2 << false;
    }

    void startRule()
    {
        QFETCH(QString, time);
        QFETCH(QString, days);
        QFETCH(int, day);
        QFETCH(bool, fires);
        Fixture f;
        f.settings.times[Rule::Start] = time;
        f.settings.days = days;
        f.now = at(day, "07:30:00");
        f.scheduler.tick();
        // A fire records the minute as yyyy-MM-dd hh:mm in lastRun; no fire leaves lastRun null.
        QCOMPARE(f.started.size(), fires ? 1 : 0);
        QCOMPARE(f.settings.lastRun(Rule::Start),
            fires ? f.now.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString());
    }

    // Sixty ticks of the matching minute fire once; the next day fires again; a disabled rule or a
    // time moved to the minute that already fired does not.
    void oncePerMinute()
    {
        Fixture f;
        f.settings.times[Rule::Start] = QStringLiteral("07:30");
        // After the first tick the stored stamp equals the current minute, so the other 59 ticks
        // in that minute are skipped.
        for (int second = 0; second < 60; ++second) {
            f.now = QDateTime(QDate(2026, 3, 2), QTime(7, 30, second));
            f.scheduler.tick();
        }
        QCOMPARE(f.started.size(), 1);
        QCOMPARE(f.settings.lastRun(Rule::Start), QStringLiteral("2026-03-02 07:30"));
        // The next day's minute gives a different stamp, so the rule fires again.
        f.now = at(3, "07:30:10");
        f.scheduler.tick();
        QCOMPARE(f.started.size(), 2);

        f.settings.times[Rule::Start] = QStringLiteral("07:31");
        f.settings.enabled[Rule::Start] = false;
        f.now = at(3, "07:31:00");
        f.scheduler.tick();
        QCOMPARE(f.started.size(), 2);
        // Stop stays disabled throughout, so stopDue is never emitted.
        QCOMPARE(f.stopped.size(), 0);
    }

    void startBeforeStopInOneTick()
    {
        Fixture f;
        f.settings.enabled[Rule::Stop] = true;
        // Both rules are at 20:00 because Start's default time is 20:00.
        f.settings.times[Rule::Stop] = QStringLiteral("20:00");
        QStringList order;
        QObject::connect(
            &f.scheduler, &DailyScheduler::startDue, [&order] { order << QStringLiteral("start"); });
        QObject::connect(
            &f.scheduler, &DailyScheduler::stopDue, [&order] { order << QStringLiteral("stop"); });
        f.now = at(5, "20:00:30");
        f.scheduler.tick();
        // The second tick falls in the same minute, so both stamps already match and the list
        // keeps exactly one start and one stop.
        f.scheduler.tick();
        QCOMPARE(order, QStringList({ QStringLiteral("start"), QStringLiteral("stop") }));
        QCOMPARE(f.settings.lastRun(Rule::Stop), QStringLiteral("2026-03-05 20:00"));
    }

    void dayNames()
    {
        QStringList names;
        // Days 2 to 8 cover one week from Monday, giving the three-letter names that the days
        // setting is compared with.
        for (int day = 2; day <= 8; ++day)
            names << DailyScheduler::dayName(QDate(2026, 3, day));
        QCOMPARE(names.join(QLatin1Char(',')), QStringLiteral("Mon,Tue,Wed,Thu,Fri,Sat,Sun"));
    }

    // A countdown announces itself, a second one replaces the first (only the last runs), a cancel
    // stops it, and codes without an action do nothing.
    void countdown()
    {
        auto power = std::make_unique<RecordingPowerControl>();
        RecordingPowerControl *recorded = power.get();
        PostQueueCountdown countdown(std::move(power), 20);
        QSignalSpy pending(&countdown, &PostQueueCountdown::pending);
        QSignalSpy cancelled(&countdown, &PostQueueCountdown::cancelled);

        // Codes 0 and 4 have no action, so start refuses them without a signal; cancel with
        // nothing running returns false.
        QVERIFY(!countdown.start(0));
        QVERIFY(!countdown.start(4));
        QVERIFY(!countdown.cancel());
        QCOMPARE(pending.size() + cancelled.size(), 0);

        QVERIFY(countdown.start(1));
        // Starting code 3 while code 1 runs cancels the first countdown (one cancelled) and
        // announces the new one (second pending).
        QVERIFY(countdown.start(3));
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(pending.size(), 2);
        QCOMPARE(pending.at(1).at(0).toString(), QStringLiteral("hibernate"));
        QCOMPARE(pending.at(1).at(1).toInt(), 8);
        // Waits for the countdown to run out; only the replacing countdown's hibernate reaches the
        // recording power layer.
        QTRY_VERIFY(!countdown.isRunning());
        QCOMPARE(recorded->actions, QList<PowerAction> { PowerAction::Hibernate });

        QVERIFY(countdown.start(2));
        // cancel returns true only while a countdown is running.
        QVERIFY(countdown.cancel());
        QCOMPARE(cancelled.size(), 2);
        QVERIFY(!countdown.isRunning());
        // Work that began during a countdown keeps the machine up.
        countdown.setWorkRemains([] { return true; });
        QVERIFY(countdown.start(2));
        // With work remaining, the countdown cancels itself and performs no action, so one action
        // stays recorded.
        QTRY_COMPARE(cancelled.size(), 3);
        QCOMPARE(recorded->actions.size(), 1);
    }
};

QV_TEST_MAIN(TestDailyScheduler)
#include "tst_dailyscheduler.moc"
