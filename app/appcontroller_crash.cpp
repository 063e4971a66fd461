// The crash guard and feedback as the window sees them: each member forwards to the crash
// guard or the feedback sender, whose result reaches the window through the controller's own.

#include "appcontroller.h"

#include "app/crashguard.h"
#include "app/feedbacksender.h"

void AppController::createCrashTopics()
{
    m_crashGuard = new CrashGuard(*desktop, services.issuePage, this);
    m_feedback = new FeedbackSender(*preferences, *m_crashGuard, *networkManager, services, this);
    connect(m_feedback, &FeedbackSender::result, this, &AppController::feedbackResult);
}

void AppController::initCrashGuard()
{
    m_crashGuard->start();
}

bool AppController::hasPendingCrash() const
{
    return m_crashGuard->hasPendingCrash();
}

QString AppController::crashLogTail() const
{
    return m_crashGuard->logTail();
}

void AppController::dismissCrashReport()
{
    m_crashGuard->dismiss();
}

void AppController::submitCrashReport()
{
    m_crashGuard->submitReport();
}

void AppController::submitFeedback(const QString &description, bool isCrash)
{
    m_feedback->submit(description, isCrash);
}
