#pragma once

// The queue's stored switch and concurrency limit, as the queue runner reads and writes them. The
// program keeps them with the user's preferences; tests keep them in memory.
class QueueSettings
{
public:
    virtual ~QueueSettings() = default;

    virtual bool queueActive() const = 0;
    virtual void setQueueActive(bool active) = 0;
    // How many tasks of the folder being served may run at once; 0 or less means no limit.
    virtual int maxSimultaneousDownloads() const = 0;
};
