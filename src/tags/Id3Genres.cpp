/*
 * Holds the fixed table of ID3v1 genre names and the bounds-checked lookup by number. A name's
 * position is its number, so inserting, moving or removing an entry would change the meaning of
 * numbers already stored in files. The same table is also searched by name elsewhere, ignoring
 * case and taking the first match. Its length is set by kId3GenreCount: a shorter list would still
 * compile and leave null pointers at the end, which those searches would then treat as text.
 */
#include "tags/Id3Genres.h"

namespace quaverly {

// The classic spellings, except 40 (shown as "Alt. Rock") and 133, whose
// original name is a slur; it takes the name current lists use.
const std::array<const char*, kId3GenreCount> kId3Genres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",  // 0
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",  // 10
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk",  // 20
    "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise",  // 30
    "Alt. Rock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic",
    "Gothic",  // 40
    "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta",  // 50
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave",
    "Showtunes",  // 60
    "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll",
    "Hard Rock",  // 70
    "Folk", "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass",  // 80
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band",
    "Chorus", "Easy Listening", "Acoustic",  // 90
    "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove",  // 100
    "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul",
    "Freestyle",  // 110
    "Duet", "Punk Rock", "Drum Solo", "Acapella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore",  // 120
    "Terror", "Indie", "BritPop", "Worldbeat", "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal",
    "Black Metal", "Crossover",  // 130
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop",
    "Synthpop",  // 140
};

// Returns a pointer to a string literal, valid for the whole run and not to be freed. Number 147
// gives "Synthpop", while -1, 148 and the genre table's 255 give null, which callers must test
// before building a string.
const char* Id3GenreName(int number) {
  if (number < 0 || static_cast<std::size_t>(number) >= kId3GenreCount) return nullptr;
  return kId3Genres[static_cast<std::size_t>(number)];
}

}  // namespace quaverly
