/*
 * Finds and launches an external extractor process and reads its JSON answer.
 * findExtractorInvocation prefers a bundled Python interpreter with a script, and otherwise an
 * executable. startExtractor builds a QProcess, without starting it, and passes cookies, a data
 * folder and a per-run output file through the environment. It records the file on the process as
 * a property. After the run, readExtractorAnswer reads standard output or that file, deletes the
 * file and classifies the answer. The other functions check programs and URLs.
 */
#include "extractor.h"

#include "videosites.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

namespace {

// Links a process to its output file between startExtractor and readExtractorAnswer.
const char kOutputFileProperty[] = "qv_extractor_output_file";

QString appDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Returns the first candidate that is a regular file, or empty when none is.
QString firstExisting(const QStringList &candidates)
{
    for (const QString &candidate : candidates) {
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

} // namespace

namespace qv::media {

ExtractorInvocation findExtractorInvocation()
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString interpreter = firstExisting({ appDir + QStringLiteral("/python/bin/python3"),
        appDir + QStringLiteral("/tools/python/bin/python3") });
    const QString script = firstExisting({ appDir + QStringLiteral("/tools/extractor.py"),
        appDir + QStringLiteral("/extractor.py"), appDataPath() + QStringLiteral("/tools/extractor.py") });
    ExtractorInvocation found;
    // Both interpreter and script must exist; the interpreter is then the program and the script
    // its first argument.
    if (!interpreter.isEmpty() && !script.isEmpty()) {
        found.program = interpreter;
        found.arguments = QStringList { script };
        found.usesPython = true;
        return found;
    }
    const QStringList executables = { appDir + QStringLiteral("/tools/extractor"),
        appDir + QStringLiteral("/extractor"), appDataPath() + QStringLiteral("/tools/extractor") };
    found.program = firstExisting(executables);
    // With no executable found, the last candidate is still returned, so isStartableProgram
    // rejects it because it is not a file.
    if (found.program.isEmpty())
        found.program = executables.last();
    return found;
}

QString extractorDataDir()
{
    const QString dir = appDataPath();
    // The path is returned whether or not mkpath succeeded.
    QDir().mkpath(dir);
    return dir;
}

bool isStartableProgram(const QString &program)
{
    // Only an absolute path is started: a bare name would be looked up in the search path,
    // which the program does not control.
    const QFileInfo info(program);
    return !program.isEmpty() && info.isAbsolute() && info.isFile();
}

bool isSafeExtractorUrl(const QString &url)
{
    const QString t = url.trimmed();
    // A leading '-' is rejected so the URL cannot be taken as an option of the extractor. Longer
    // than 8192 characters is rejected too.
    if (t.isEmpty() || t.size() > 8192 || t.startsWith(QLatin1Char('-')))
        return false;
    const QString lower = t.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://")))
        return false;
    for (const QChar c : t) {
        if (c.unicode() <= 0x1F)
            return false;
    }
    const QUrl parsed(t, QUrl::StrictMode);
    const QString host = parsed.host(QUrl::FullyDecoded).toLower();
    return parsed.isValid() && !host.isEmpty() && isAllowedExtractorHost(host);
}

bool isFetchableStreamUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    // Only the scheme and a non-empty host are required; no host allow-list applies here.
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !parsed.host().isEmpty();
}

bool isMp4VideoCodec(const QString &codec)
{
    const QString c = codec.toLower();
    // Substring match, so a codec string such as "avc1.640028" counts.
    for (const char *name : { "avc1", "h264", "hevc", "h265", "mp4v" }) {
        if (c.contains(QLatin1String(name)))
            return true;
    }
    return false;
}

QProcess *startExtractor(const ExtractorInvocation &invocation, const QStringList &ownArguments,
    const QString *cookies, QObject *parent)
{
    auto *process = new QProcess(parent);
    const QString appDir = QCoreApplication::applicationDirPath();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Null cookies leave any inherited EXTRACTOR_COOKIES in the environment as it was.
    if (cookies)
        env.insert(QStringLiteral("EXTRACTOR_COOKIES"), *cookies);
    const QString dataDir = extractorDataDir();
    env.insert(QStringLiteral("EXTRACTOR_DATA_DIR"), dataDir);
    // Concurrent runs never share the file a blank-output answer goes to.
    const QString outputFile = dataDir + QStringLiteral("/extractor_output-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json");
    env.insert(QStringLiteral("EXTRACTOR_OUTPUT_FILE"), outputFile);
    process->setProperty(kOutputFileProperty, outputFile);
    // The application folder goes ahead of the search path, joined with ':'.
    env.insert(QStringLiteral("PATH"),
        QDir::toNativeSeparators(appDir) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(appDir);
    process->setProgram(invocation.program);
    // The invocation's arguments (the script, if any) come before the caller's own.
    process->setArguments(invocation.arguments + ownArguments);
    return process;
}

ExtractorAnswer readExtractorAnswer(QProcess *process, QProcess::ExitStatus status, bool useOutputFile)
{
    ExtractorAnswer answer;
    QFile outputFile(process->property(kOutputFileProperty).toString());
    // On a crash the output file is removed unread and nothing is parsed.
    if (status == QProcess::CrashExit) {
        outputFile.remove();
        answer.kind = ExtractorAnswer::Crashed;
        return answer;
    }
    QByteArray out = process->readAllStandardOutput();
    // The file is read only when the caller asks for it and standard output is blank.
    if (useOutputFile && out.trimmed().isEmpty() && outputFile.open(QIODevice::ReadOnly)) {
        out = outputFile.readAll();
        outputFile.close();
    }
    // The output file is removed on every non-crash path, whether it was read or not.
    outputFile.remove();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(out, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        answer.kind = ExtractorAnswer::Unreadable;
        return answer;
    }
    answer.object = doc.object();
    // "success" must be JSON true; a missing or non-boolean value makes the answer Refused.
    if (answer.object.value(QStringLiteral("success")).toBool(false)) {
        answer.kind = ExtractorAnswer::Answered;
        return answer;
    }
    answer.kind = ExtractorAnswer::Refused;
    // Empty when the answer has no string "error".
    answer.error = answer.object.value(QStringLiteral("error")).toString();
    return answer;
}

} // namespace qv::media
