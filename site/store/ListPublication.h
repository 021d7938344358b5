#pragma once
// The lists among many site processes on one database. One process at a time, the list writer,
// reads the lists when a change can have altered them and publishes them in the store; every
// process copies what was published into its own served folder. These are called from one thread
// of a process (its list thread) and are cheap enough to call several times a second.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace site {

// The changes that can alter a list, counted by the store: the list writer reads the lists again
// only when these move.
struct ListChanges {
    int64_t acceptances = 0;  // acceptances that rank within a list's capacity overall or in their month
    int64_t removals = 0;     // removals (a removed score may have stood in any list)
    bool operator==(const ListChanges&) const = default;
};

// A served list: its file name and its bytes.
struct ListFile {
    QString name;
    QByteArray bytes;
};

// What the list writer published after the generation a process already has.
struct PublishedLists {
    int64_t generation = 0;       // the newest publication (the one asked after when nothing is newer)
    ListChanges covered;          // the changes the newest publication's lists include
    std::vector<ListFile> lists;  // each list published after the generation asked after, as last published
};

class ListPublication {
public:
    virtual ~ListPublication() = default;

    // True while this store holds the list writer's part, which it takes when no other holds it.
    // A process that ends, or loses its database connection, lets it go for another to take.
    virtual bool HoldListWriter() = 0;
    virtual ListChanges Changes() = 0;
    // Stores lists as the writer read them (those that changed), together with the changes they
    // include, as a new generation; gives its number.
    virtual int64_t PublishLists(const std::vector<ListFile>& lists, const ListChanges& covered) = 0;
    // The lists published after `generation`.
    virtual PublishedLists ListsPublishedAfter(int64_t generation) = 0;
};

}  // namespace site
