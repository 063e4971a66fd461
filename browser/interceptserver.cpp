/*
 * Runs a loopback TCP server that takes two kinds of input on the same port: single HTTP requests
 * from a browser extension, and newline-separated JSON commands. Each connection is admitted only
 * from loopback and only when its peer belongs to the current user. When the connection limit is
 * reached, the quietest connection is dropped, and per-connection and server-wide byte limits
 * bound what is held. JSON lines from all connections go into one round that serves the
 * least-served connection first. Every line is charged against a rate window shared by the
 * process, and the round pauses on a timer once the window's units run out. Results leave through
 * signals such as showRequested, urlReceived, argumentsReceived, clipRequested and
 * extensionDetected.
 */
#include "interceptserver.h"

#include "localprotocol.h"
#include "peerowner.h"
#include "platform/tcpowner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTcpSocket>

#include <limits>

using namespace qv::browser;

namespace {

// Length of one rate window in milliseconds; the unit budget is refilled at most once per this
// span.
constexpr qint64 kRateWindowMs = 1000;

// The window used by every server built without its own, so all of them draw on one budget; the
// function-local static is built on first use.
InterceptServer::RateWindow &processRateWindow()
{
    static InterceptServer::RateWindow window;
    return window;
}

// The six ASCII white-space bytes; every other byte, including non-ASCII ones, counts as content.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The first byte from `from` on that is not white space, or 0 when there is none.
char firstNonBlank(const QByteArray &bytes, qsizetype from)
{
    for (qsizetype i = from; i < bytes.size(); ++i) {
        if (!isBlank(bytes.at(i)))
            return bytes.at(i);
    }
    return 0;
}

// A missing "args" member or one that is not an array counts as zero arguments.
int argumentCount(const QJsonObject &message)
{
    return int(message.value(QLatin1String("args")).toArray().size());
}

// The rate units a command uses: one, and one more for every started batch of arguments it
// hands on; a refused oversized command is weighed as one of the largest accepted.
int commandCost(const QJsonObject &message)
{
    if (message.value(QLatin1String("cmd")).toString() != QLatin1String("args"))
        return 1;
    // The division rounds down: with fewer than ArgumentsPerUnit arguments the cost is 1, and with
    // exactly ArgumentsPerUnit it is 1 + 1 = 2.
    const int count = qMin(argumentCount(message), InterceptServer::MaxArgumentsPerCommand);
    return 1 + count / InterceptServer::ArgumentsPerUnit;
}

const QByteArray kJsonType = "application/json";
// The single acknowledgement line a JSON-lines client gets once its input is handled up to its
// last line feed.
const QByteArray kLineReply = "{\"ok\":true}\n";

} // namespace

// The clock returns milliseconds; roll and msUntilNextWindow compare its readings against
// kRateWindowMs.
InterceptServer::RateWindow::RateWindow(Clock clockFunction)
    : clock(std::move(clockFunction))
{
    // A monotonic clock: a wall clock set back would otherwise hold the window shut until it
    // caught up again.
    if (!clock)
        clock = [] { return QDeadlineTimer::current().deadline(); };
}

// Opens a new window on first use or once a full window has passed since the last one opened. Only
// a debt carries over: with remaining at -3 the new window starts with UnitsPerWindow - 3, while
// with 5 left it starts with exactly UnitsPerWindow.
void InterceptServer::RateWindow::roll()
{
    const qint64 now = clock();
    if (!started || now - windowStart >= kRateWindowMs) {
        started = true;
        windowStart = now;
        // An overdraft of the last window is paid from this one.
        remaining = UnitsPerWindow + qMin(0, remaining);
    }
}

// Room means at least one unit left; a single charge may still take remaining below zero.
bool InterceptServer::RateWindow::hasRoom()
{
    roll();
    return remaining > 0;
}

// The charge is never refused here, so a costly command can overdraw the window and the next
// window pays for it.
void InterceptServer::RateWindow::charge(int units)
{
    roll();
    remaining -= units;
}

// The result is at least 1 ms, so the round timer is never started with zero or a negative delay
// even when the clock already stands at the boundary.
qint64 InterceptServer::RateWindow::msUntilNextWindow()
{
    roll();
    return qMax<qint64>(1, windowStart + kRateWindowMs - clock());
}

// Without a window from the caller, the server shares the process-wide one. The owner lookup
// defaults to the socket-based one, and the current user id is read once here.
InterceptServer::InterceptServer(QObject *parent, RateWindow *window)
    : QTcpServer(parent)
    , rateWindow(window ? window : &processRateWindow())
    , peerOwner(ownerOfPeerSocket)
    , ownUser(qv::platform::currentUserId())
{
    // The single-shot timer resumes the round after the rate window has run dry.
    roundTimer.setSingleShot(true);
    connect(&roundTimer, &QTimer::timeout, this, &InterceptServer::runRound);
}

void InterceptServer::setPeerOwnerLookup(PeerOwnerLookup lookup)
{
    // Passing an empty lookup restores the default socket-based owner lookup.
    peerOwner = lookup ? std::move(lookup) : PeerOwnerLookup(ownerOfPeerSocket);
}

void InterceptServer::incomingConnection(qintptr socketDescriptor)
{
    // The socket is a child of the server, so it is destroyed with it if it is never released
    // earlier.
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        socket->deleteLater();
        return;
    }
    // Non-loopback and foreign peers are cut off before any of their bytes are read or a slot is
    // taken.
    if (!socket->peerAddress().isLoopback() || !admitPeer(socket)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // A slot is freed before the insertion below, so the table never grows past MaxConnections.
    makeRoomForNewcomer();
    // Qt's own read buffer stays within what the connection may hold anyway.
    socket->setReadBufferSize(MaxBufferBytes + 1);
    Connection connection;
    // A counter, not a time: a larger stamp means more recent activity, and makeRoomForNewcomer
    // evicts the smallest stamp.
    connection.lastActive = ++activity;
    // The idle timer is a child of the socket and dies with it; each read or reply restarts it,
    // and if it expires the connection is dropped.
    connection.idle = new QTimer(socket);
    connection.idle->setSingleShot(true);
    connection.idle->setInterval(idleTimeoutMs);
    connect(connection.idle, &QTimer::timeout, this, [this, socket] { dropConnection(socket); });
    connection.idle->start();
    connections.insert(socket, connection);
    connect(socket, &QTcpSocket::readyRead, this, &InterceptServer::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &InterceptServer::onDisconnected);
}

bool InterceptServer::admitPeer(QTcpSocket *socket)
{
    // Every user of the machine reaches the loopback interface; only this user's own
    // processes may hand over downloads and arguments.
    const std::optional<uint> owner = peerOwner(*socket);
    // An owner that cannot be determined is refused just like a foreign one.
    if (owner && *owner == ownUser)
        return true;
    if (owner)
        qWarning() << "[InterceptServer] Rejected: connection of another user, uid" << *owner;
    else
        qWarning() << "[InterceptServer] Rejected: the owner of a connection cannot be told";
    return false;
}

void InterceptServer::makeRoomForNewcomer()
{
    // Below the limit nobody is evicted.
    if (connections.size() < MaxConnections)
        return;
    // The connection that has been quiet for longest gives way, so a flood of idle
    // connections cannot lock a new client out until they time out.
    QTcpSocket *quietest = nullptr;
    quint64 oldest = std::numeric_limits<quint64>::max();
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        if (it->lastActive < oldest) {
            oldest = it->lastActive;
            quietest = it.key();
        }
    }
    if (quietest)
        dropConnection(quietest);
}

void InterceptServer::onReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    const auto it = connections.find(socket);
    // A connection whose request was served, or that is being closed, takes no further input.
    if (it == connections.end() || it->answered || socket->state() != QAbstractSocket::ConnectedState) {
        // The bytes are discarded rather than left pending in the socket.
        socket->skip(socket->bytesAvailable());
        return;
    }
    Connection &connection = *it;
    connection.lastActive = ++activity;
    connection.idle->start();
    // On a false return the connection has been dropped and erased, so the reference must not be
    // touched again.
    if (!appendInput(socket, connection))
        return;
    // Nothing new and unconsumed arrived, for example because the read returned no bytes.
    if (connection.buffer.size() == connection.consumed)
        return;
    // Once a connection has sent one JSON line it stays on JSON lines; until then, each read tests
    // the whole buffer for HTTP again.
    if (!connection.jsonLines && looksLikeHttp(connection.buffer))
        handleHttp(socket, connection);
    else
        handleJsonLines(socket, connection);
}

bool InterceptServer::appendInput(QTcpSocket *socket, Connection &connection)
{
    const qsizetype held = connection.buffer.size() - connection.consumed;
    // Never hold more than one byte past the limit, whatever the peer has sent meanwhile.
    const QByteArray bytes = socket->read(MaxBufferBytes + 1 - held);
    // The server-wide check comes before appending, so totalBuffered never passes
    // MaxTotalBufferedBytes.
    if (totalBuffered + bytes.size() > MaxTotalBufferedBytes) {
        qWarning() << "[InterceptServer] Dropped a connection: the server holds too many unfinished requests";
        dropConnection(socket);
        return false;
    }
    connection.buffer += bytes;
    totalBuffered += bytes.size();
    if (held + bytes.size() > MaxBufferBytes) {
        dropConnection(socket);
        return false;
    }
    return true;
}

void InterceptServer::handleHttp(QTcpSocket *socket, Connection &connection)
{
    const QByteArray &buffer = connection.buffer;
    // The wait is bounded because appendInput drops a connection whose buffer outgrows
    // MaxBufferBytes.
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return; // wait for the rest of the headers
    const QByteArray headerBlock = buffer.left(headerEnd);
    int contentLength = 0;
    QByteArray origin;
    QByteArray host;
    bool hostPresent = false;
    // Splitting on line feeds and trimming also strips the carriage returns; the request line has
    // no colon and is skipped, and a repeated header keeps its last value.
    for (const QByteArray &rawLine : headerBlock.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        const qsizetype colon = line.indexOf(':');
        if (line.isEmpty() || colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            contentLength = value.toInt(&ok);
            if (!ok)
                contentLength = 0;
        } else if (name == "origin") {
            origin = value;
        } else if (name == "host") {
            host = value;
            hostPresent = true;
        }
    }
    // The unsigned cast makes a negative length huge, so -1 becomes 4294967295 and the connection
    // is dropped instead of reading a negative-sized body.
    if (quint32(contentLength) > quint32(MaxBufferBytes)) {
        dropConnection(socket);
        return;
    }
    const qsizetype bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < contentLength)
        return; // wait for the rest of the body
    const QByteArray body = buffer.mid(bodyStart, contentLength);
    // Method and path are the first two space-separated tokens of the header block; a query string
    // stays part of the path, so "/ping?x" matches no route.
    const QList<QByteArray> pieces = headerBlock.split(' ');
    const QByteArray method = pieces.value(0);
    const QByteArray path = pieces.value(1);

    // The request is taken out before anything is emitted: a receiver may close connections.
    connection.answered = true;
    totalBuffered -= connection.buffer.size();
    connection.buffer = QByteArray();
    // The guard notices if a receiver of the signals below destroys the socket.
    const QPointer<QTcpSocket> alive(socket);

    const OriginDecision decision = decideOrigin(origin, hostPresent, host);
    if (decision.trusted && !decision.extensionId.isEmpty())
        emit extensionDetected(decision.extensionId);
    const QByteArray response = serveRoute(method, path, body, decision.trusted, decision.allowOrigin);
    if (!alive || !connections.contains(socket) || socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(response);
    socket->flush();
    // One request per connection: after the response the connection is closed, and answered keeps
    // any further input out.
    socket->disconnectFromHost();
}

QByteArray InterceptServer::serveRoute(const QByteArray &method, const QByteArray &path,
    const QByteArray &body, bool trusted, const QByteArray &allowOrigin)
{
    // Every response, errors included, carries the same allowOrigin value.
    const auto respond = [&](int status, const QByteArray &content) {
        return makeHttpResponse(status, content, kJsonType, allowOrigin);
    };
    const QByteArray ok = jsonObjectBytes({ { QLatin1String("ok"), true } });
    const QByteArray forbidden
        = jsonObjectBytes({ { QLatin1String("error"), QStringLiteral("forbidden origin") } });

    // A preflight is answered on any path and whether or not the origin is trusted.
    if (method == "OPTIONS")
        return respond(204, QByteArray());
    // The status routes take GET or POST, while /show below takes GET only.
    const bool getOrPost = method == "GET" || method == "POST";
    if (getOrPost && path == "/ping") {
        if (!trusted)
            return respond(403, forbidden);
        const QString version = QCoreApplication::applicationVersion();
        return respond(200,
            jsonObjectBytes(
                { { QLatin1String("build"), buildNumber }, { QLatin1String("status"), QStringLiteral("ok") },
                    { QLatin1String("version"), version }, { QLatin1String("version_label"), version } }));
    }
    if (getOrPost && path == "/playlist_state") {
        if (!trusted)
            return respond(403, forbidden);
        return respond(200, jsonObjectBytes({ { QLatin1String("open"), m_playlistWizardOpen } }));
    }
    if (method == "GET" && path == "/show") {
        if (!trusted)
            return respond(403, forbidden);
        emit showRequested();
        return respond(200, ok);
    }
    const bool intercept = path == "/intercept";
    const bool clip = path == "/clip";
    const bool extract = path == "/extract";
    // Only the three POST routes remain; any other method or path is an unknown route.
    if (method != "POST" || !(intercept || clip || extract))
        return respond(400, jsonObjectBytes({ { QLatin1String("error"), QStringLiteral("unknown route") } }));

    // The extraction route answers in its own shape, with "success" first.
    const auto failure = [&](const QString &error) {
        return extract
            ? jsonObjectBytes({ { QLatin1String("success"), false }, { QLatin1String("error"), error } })
            : jsonObjectBytes({ { QLatin1String("error"), error } });
    };
    if (!trusted)
        return respond(403, failure(QStringLiteral("forbidden origin")));
    if (body.isEmpty())
        return respond(400, failure(QStringLiteral("empty post body")));
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        // Only the intercept route adds the parser's details to its bad-json answer.
        if (intercept)
            return respond(400,
                jsonObjectBytes({ { QLatin1String("error"), QStringLiteral("bad json") },
                    { QLatin1String("details"), error.errorString() } }));
        return respond(400, failure(QStringLiteral("bad json")));
    }
    const QJsonObject request = document.object();
    if (intercept) {
        const DownloadRequest download = decodeDownloadRequest(request);
        // A request that decodeDownloadRequest rejects still gets ok, but no signal.
        if (download.accepted)
            emit urlReceived(download.url, download.filename, download.sizeHint, download.cookies,
                download.headersJson, download.mediaType, download.audioUrl);
        return respond(200, ok);
    }
    if (clip) {
        const QString url = request.value(QLatin1String("url")).toString();
        // A URL that is not an HTTP download is acknowledged without any signal.
        if (isHttpDownloadUrl(url)) {
            emit showRequested();
            emit clipRequested(url);
        }
        return respond(200, ok);
    }
    // No extractor runs behind this server: the extension is told so and may fall back.
    return respond(200, failure(QStringLiteral("extractor not found.")));
}

void InterceptServer::handleJsonLines(QTcpSocket *socket, Connection &connection)
{
    // A line is acted on only after its line feed arrives; a partial line stays in the buffer.
    if (connection.buffer.indexOf('\n', connection.consumed) < 0)
        return; // wait for the rest of the line
    // firstNonBlank also skips line feeds, so blank lines before the first brace are allowed;
    // anything else ends the connection.
    if (firstNonBlank(connection.buffer, connection.consumed) != '{') {
        dropConnection(socket);
        return;
    }
    // The waiting flag keeps a connection from entering the round more than once at a time.
    if (!connection.waiting) {
        connection.waiting = true;
        round.append(socket);
    }
    runRound();
}

void InterceptServer::runRound()
{
    // A receiver of a command may run a nested event loop; the outer round goes on afterwards.
    if (inRound)
        return;
    inRound = true;
    while (!round.isEmpty()) {
        // The loop stops with the round intact; the timer calls runRound again when the next
        // window opens.
        if (!rateWindow->hasRoom()) {
            roundTimer.start(int(rateWindow->msUntilNextWindow()));
            break;
        }
        // The waiting connection that has used least goes first, so a new client (a second
        // start handing over) is served before connections that keep sending.
        qsizetype pick = -1;
        // Entries whose socket was deleted (null guards) or forgotten are passed over. Because the
        // comparison is strict, ties go to the entry nearest the front.
        for (qsizetype i = 0; i < round.size(); ++i) {
            QTcpSocket *candidate = round.at(i);
            if (!candidate || !connections.contains(candidate))
                continue;
            if (pick < 0 || connections.value(candidate).served < connections.value(round.at(pick)).served)
                pick = i;
        }
        // Only stale entries were left, so the round is emptied.
        if (pick < 0) {
            round.clear();
            break;
        }
        QTcpSocket *socket = round.takeAt(pick);
        // The pick is known to be in the table, so operator[] finds it and inserts nothing.
        handleOneLine(socket, connections[socket]);
        // This clears entries whose sockets were deleted while the line was handled.
        round.removeAll(QPointer<QTcpSocket>());
    }
    inRound = false;
}

// Handles exactly one line per call, so the round alternates between connections rather than
// draining one of them.
void InterceptServer::handleOneLine(QTcpSocket *socket, Connection &connection)
{
    QByteArray &buffer = connection.buffer;
    // Moves consumed past lines that hold only white space, stopping at the first line with
    // content or when no further line feed follows.
    const auto skipBlankLines = [&] {
        for (qsizetype end = buffer.indexOf('\n', connection.consumed); end >= 0;
             end = buffer.indexOf('\n', connection.consumed)) {
            for (qsizetype i = connection.consumed; i < end; ++i) {
                if (!isBlank(buffer.at(i)))
                    return;
            }
            connection.consumed = end + 1;
        }
    };
    skipBlankLines();
    const qsizetype end = buffer.indexOf('\n', connection.consumed);
    QJsonObject message;
    bool isCommand = false;
    // If only blank lines were left, nothing is charged, yet the reply below is still written.
    if (end >= 0) {
        const QJsonDocument document
            = QJsonDocument::fromJson(buffer.mid(connection.consumed, end - connection.consumed).trimmed());
        connection.consumed = end + 1;
        skipBlankLines();
        connection.jsonLines = true;
        // Anything that is not an object is skipped silently, yet weighed.
        isCommand = document.isObject();
        if (isCommand)
            message = document.object();
        // A line that fails to parse gives a null document, is charged one unit and is otherwise
        // ignored.
        const int cost = isCommand ? commandCost(message) : 1;
        rateWindow->charge(cost);
        connection.served += cost;
    }
    const bool more = buffer.indexOf('\n', connection.consumed) >= 0;
    // A connection with another complete line goes to the back of the round. Its buffer is
    // compacted only once more than 64 KiB has been consumed, so bytes are not moved for every
    // line.
    if (more) {
        round.append(socket);
        if (connection.consumed > 65536)
            compact(connection);
    } else {
        connection.waiting = false;
        compact(connection);
    }

    // The bookkeeping above is finished before the command runs, because its receivers may drop
    // this connection or others.
    const QPointer<QTcpSocket> alive(socket);
    if (isCommand)
        handleCommand(message);
    // The reply is written only after the last complete line, once per batch rather than once per
    // line.
    if (more || !alive || !connections.contains(socket) || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Everything the client has sent up to its last line feed is handled.
    socket->write(kLineReply);
    socket->flush();
    // A peer that has reset the connection makes the write end it at once.
    const auto it = connections.find(socket);
    if (it != connections.end())
        it->idle->start();
}

void InterceptServer::handleCommand(const QJsonObject &message)
{
    const QString origin = message.value(QLatin1String("origin")).toString();
    if (origin.startsWith(QLatin1String("chrome-extension://"))) {
        const QString rest = origin.mid(int(qstrlen("chrome-extension://")));
        emit extensionDetected(rest.section(QLatin1Char('/'), 0, 0));
    }
    const QString command = message.value(QLatin1String("cmd")).toString();
    if (command == QLatin1String("show")) {
        emit showRequested();
    } else if (command == QLatin1String("args")) {
        const QJsonArray values = message.value(QLatin1String("args")).toArray();
        // An oversized list is refused whole, not cut short, and commandCost has already charged
        // it as the largest accepted size.
        if (values.size() > MaxArgumentsPerCommand) {
            qWarning() << "[InterceptServer] Refused an args command of" << values.size()
                       << "arguments; at most" << MaxArgumentsPerCommand << "per command";
            return;
        }
        QStringList args;
        for (const QJsonValue &value : values)
            args.append(value.toString()); // a value that is not a string becomes ""
        emit argumentsReceived(args);
    } else {
        // Any other command, including a message with no "cmd", is read as a download request.
        const DownloadRequest download = decodeDownloadRequest(message);
        if (download.accepted)
            emit urlReceived(download.url, download.filename, download.sizeHint, download.cookies,
                download.headersJson, download.mediaType, download.audioUrl);
    }
}

// Consumed bytes stay counted in totalBuffered until they are cut off here.
void InterceptServer::compact(Connection &connection)
{
    if (connection.consumed == 0)
        return;
    totalBuffered -= connection.consumed;
    connection.buffer.remove(0, connection.consumed);
    connection.consumed = 0;
    if (connection.buffer.isEmpty())
        connection.buffer = QByteArray(); // give back the memory of a large batch
}

void InterceptServer::onDisconnected()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket)
        return;
    // The table entry goes first so no handler finds a socket that is about to be deleted.
    forget(socket);
    socket->deleteLater();
}

void InterceptServer::forget(QTcpSocket *socket)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    // The whole buffer is subtracted, consumed part included, matching how compact and appendInput
    // keep the count.
    totalBuffered -= it->buffer.size();
    connections.erase(it);
}

void InterceptServer::dropConnection(QTcpSocket *socket)
{
    // Forgetting first means that if abort raises disconnected, onDisconnected finds no entry and
    // only schedules deletion again.
    forget(socket);
    socket->abort();
    socket->deleteLater();
}
