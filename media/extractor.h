#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

class QObject;

// How the program talks to the external extractor: where it is, which URLs may reach its
// command line, how a run is started and how its one JSON answer is read. The extractor itself
// (how it reaches the sites) is not part of the program.
namespace qv::media {

// The program to start and the arguments that precede every run's own ones.
struct ExtractorInvocation
{
    QString program; // an absolute path; it may name a file that does not exist
    QStringList arguments; // the script when an interpreter runs it, else empty
    bool usesPython = false;
};

// Looks the extractor up afresh: an interpreter with its script next to the program, else an
// executable next to the program or in the data folder.
ExtractorInvocation findExtractorInvocation();

// The extractor's data folder (created): handed to every run in "EXTRACTOR_DATA_DIR".
QString extractorDataDir();

// `program` is something a run may start: an absolute path of an existing file.
bool isStartableProgram(const QString &program);

// Full vetting of a URL before it may reach the extractor's command line: 1..8192 characters
// once trimmed, no leading "-", an http or https scheme, no control characters, an allowed host.
bool isSafeExtractorUrl(const QString &url);

// The stream URL an extractor answered with may be fetched: an http or https URL with a host.
bool isFetchableStreamUrl(const QString &url);

// The codec string names an MP4-friendly video codec (H.264, HEVC or MPEG-4 part 2).
bool isMp4VideoCodec(const QString &codec);

// Starts one run with `ownArguments` after the invocation's; `cookies` null: the run passes no
// "EXTRACTOR_COOKIES". Each run gets a file of its own for a blank-output answer
// ("EXTRACTOR_OUTPUT_FILE"). The process is a child of `parent` and not yet finished.
QProcess *startExtractor(const ExtractorInvocation &invocation, const QStringList &ownArguments,
    const QString *cookies, QObject *parent);

// What a finished run answered.
struct ExtractorAnswer
{
    enum Kind {
        Answered, // a JSON object with "success" true
        Crashed, // crash exit status (a kill included)
        Unreadable, // not a JSON object
        Refused, // "success" not true; `error` holds its "error" text when it gave one
    };
    Kind kind = Unreadable;
    QJsonObject object;
    QString error;
};

// Reads the answer of a finished run. With `useOutputFile`, a blank standard output is replaced
// by the run's own output file when the extractor wrote one; the file is removed either way.
ExtractorAnswer readExtractorAnswer(QProcess *process, QProcess::ExitStatus status, bool useOutputFile);

} // namespace qv::media
