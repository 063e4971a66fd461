#pragma once

// What a task cannot know about itself, answered by the object that owns live tasks (the engine),
// which is the task's parent.
class TaskOwner
{
public:
    virtual ~TaskOwner() = default;

    // A completed torrent of this owner is seeding: the program owning it allows seeding.
    virtual bool reportsSeeding() const = 0;
};
