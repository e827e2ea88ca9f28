/*
 * Checks what the metadata extractor returns for pictures, PDFs, audio, video, special files and
 * damaged or hostile files, plus the text helpers it formats values with. Each test writes fixture
 * files into a temporary folder and compares the extractor's values dictionary, usually whole, so
 * extra keys fail as surely as missing ones. ScopedTimeZone wraps the capture-date cases, whose
 * results depend on the process's zone. The media fixture class makes its ffmpeg files once per
 * suite, and each of its tests is skipped when they could not be made. The hostile cases bound
 * peak memory growth and require that every value is valid UTF-8.
 */
#include "app/services/metadata_extractor.h"

#include "app/services/image_metadata.h"
#include "app/services/metadata_text.h"
#include "engine/model/text.h"
#include "tests/app/services/memory_growth.h"
#include "tests/app/services/metadata_fixtures.h"
#include "tests/support/temporary_folder.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace sorvik {
namespace {

    using ::testing::Contains;
    using ::testing::Key;
    using ::testing::Not;

    // Keeps only the values of the result, so a test that compares dictionaries asserts the exact
    // set of keys.
    MetadataDictionary extract(const std::filesystem::path& path)
    {
        return MetadataExtractor::extract(FileURL(path.string())).values;
    }

    /// Sets the process's time zone (for the C library and ICU) and restores it afterwards.
    class ScopedTimeZone {
    public:
        // TZ is read before it is overwritten so the destructor can put it back; if TZ was unset,
        // m_saved stays empty.
        explicit ScopedTimeZone(const char* zone)
        {
            if (const char* old = std::getenv("TZ"))
                m_saved = old;
            // The final 1 overwrites any TZ already set.
            setenv("TZ", zone, 1);
            // Setting the variable alone changes nothing that is already cached, so both libraries
            // are told to reread it.
            apply();
        }
        ~ScopedTimeZone()
        {
            // An unset TZ is unset again rather than set to an empty value, which the C library
            // would read differently.
            if (m_saved)
                setenv("TZ", m_saved->c_str(), 1);
            else
                unsetenv("TZ");
            // Reapplied after restoring, so later tests see the process's original zone and not
            // the last one a test chose.
            apply();
        }

    private:
        static void apply()
        {
            // tzset rereads TZ for the C library's local-time conversions.
            tzset();
            // ICU keeps its own default zone; it is replaced with the zone detected from the host,
            // which follows TZ, and adoptDefault takes ownership of the new object.
            icu::TimeZone::adoptDefault(icu::TimeZone::detectHostTimeZone());
        }
        // Empty when TZ was not set when the object was made.
        std::optional<std::string> m_saved;
    };

    // shortest writes the fewest digits that parse back to the same double, never in exponent
    // form, and adds ".0" to whole numbers only when keepFraction is set: 1e-7 is written as
    // 0.0000001 and 1e21 as all 22 digits.
    TEST(MetadataText, ShortestIsPlainAndExact)
    {
        struct Case {
            double value;
            bool keepFraction;
            const char* expected;
        };
        // 1.0 / 60.0 needs all 17 significant digits, because any shorter text parses back to a
        // different double.
        const Case cases[] = {
            { 33.8, true, "33.8" },
            { -33.8, true, "-33.8" },
            { 10.0, true, "10.0" },
            { 10.0, false, "10" },
            { 0.000125, false, "0.000125" },
            { 1e-7, false, "0.0000001" },
            { 1.0 / 60.0, false, "0.016666666666666666" },
            { 1e21, false, "1000000000000000000000" },
            { 1733650000.0, true, "1733650000.0" },
            { 1733650000.123456, true, "1733650000.123456" },
            { 0.0, true, "0.0" },
            { 151.2152, true, "151.2152" },
        };
        for (const Case& item : cases) {
            std::string text = MetadataText::shortest(item.value, item.keepFraction);
            EXPECT_EQ(text, item.expected);
            // Parsing each text back must give the value it came from, so the shortness never
            // costs exactness.
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), item.value) << text;
        }
    }

    // fixed keeps the given number of decimals and rounds the next digit: 24000/1001 is 23.976…,
    // which becomes 23.98, and -33.8567 becomes -33.857.
    TEST(MetadataText, FixedRoundsLikePrintf)
    {
        EXPECT_EQ(MetadataText::fixed(24000.0 / 1001.0, 2), "23.98");
        EXPECT_EQ(MetadataText::fixed(30.0, 2), "30.00");
        EXPECT_EQ(MetadataText::fixed(48.85837, 3), "48.858");
        EXPECT_EQ(MetadataText::fixed(-33.8567, 3), "-33.857");
    }

    TEST(MetadataText, CleanedTextIsUtf8WithoutNul)
    {
        EXPECT_EQ(MetadataText::cleaned("Caf\xC3\xA9"), "Caf\xC3\xA9");
        // A byte sequence that is not UTF-8 is taken as Latin-1, so the single byte E9 becomes the
        // two bytes C3 A9.
        EXPECT_EQ(MetadataText::cleaned("Caf\xE9"), "Caf\xC3\xA9");
        // The string is built with an explicit length of 3 so that the NUL is really inside it;
        // cleaned drops it.
        EXPECT_EQ(MetadataText::cleaned(std::string("a\0b", 3)), "ab");
    }

    TEST(ImageExtraction, ReadsEveryImageKey)
    {
        testing::TemporaryFolder folder;
        auto path = testing::writeJpeg(folder / "photo.jpg", testing::cameraExif(), 120, 80);

        // exif.camera is make and model joined by a space; the GPS values are computed from
        // degrees, minutes and seconds with the same helper the extractor uses, 48 + 51/60 +
        // 30.15/3600 for the latitude.
        MetadataDictionary expected {
            { "image.width", "120" },
            { "image.height", "80" },
            { "image.orientation", "6" },
            { "exif.make", "Canon" },
            { "exif.model", "EOS R5" },
            { "exif.camera", "Canon EOS R5" },
            { "exif.lens", "RF24-105mm F4 L IS USM" },
            { "exif.focal", "50" },
            { "exif.aperture", "2.8" },
            { "exif.shutter", "0.008" },
            { "exif.iso", "200" },
            { "exif.date", "2024-05-01T08:20:30Z" },
            { "exif.year", "2024" },
            { "exif.month", "05" },
            { "exif.day", "01" },
            { "gps.lat", MetadataText::shortest(48.0 + 51.0 / 60.0 + 30.15 / 3600.0, true) },
            { "gps.lon", MetadataText::shortest(2.0 + 17.0 / 60.0 + 38.4 / 3600.0, true) },
        };
        // Whole-dictionary equality, so the image must yield these keys and no others.
        EXPECT_EQ(extract(path), expected);
    }

    // The capture date is read as local time in the current zone; exif.date is that moment in UTC,
    // while year, month and day are taken from the local text. In Tokyo 2024-01-01 05:00 becomes
    // 2023-12-31T20:00:00Z and the parts stay 2024, 01, 01; in Berlin in July summer time puts
    // noon at 10:00Z.
    TEST(ImageExtraction, CaptureDateIsUtcAndItsPartsAreLocal)
    {
        struct Case {
            const char* zone;
            const char* text;
            const char* date;
            const char* year;
            const char* month;
            const char* day;
        };
        const Case cases[] = {
            { "UTC", "2023:12:31 23:30:00", "2023-12-31T23:30:00Z", "2023", "12", "31" },
            { "Europe/Berlin", "2023:12:31 23:30:00", "2023-12-31T22:30:00Z", "2023", "12", "31" },
            { "Asia/Tokyo", "2024:01:01 05:00:00", "2023-12-31T20:00:00Z", "2024", "01", "01" },
            { "America/New_York", "2023:12:31 23:30:00", "2024-01-01T04:30:00Z", "2023", "12",
                "31" },
            { "Europe/Berlin", "2024:07:01 12:00:00", "2024-07-01T10:00:00Z", "2024", "07", "01" },
        };
        testing::TemporaryFolder folder;
        // Every case rewrites the same file, and the zone object ends with each iteration, so each
        // case runs in its own zone only.
        for (const Case& item : cases) {
            // The zone must be set before extraction, since the conversion to UTC happens while
            // the file is read.
            ScopedTimeZone zone(item.zone);
            auto path = testing::writeJpeg(
                folder / "date.jpg", { { "Exif.Photo.DateTimeOriginal", item.text } });
            auto values = extract(path);
            EXPECT_EQ(values["exif.date"], item.date) << item.zone;
            EXPECT_EQ(values["exif.year"], item.year) << item.zone;
            EXPECT_EQ(values["exif.month"], item.month) << item.zone;
            EXPECT_EQ(values["exif.day"], item.day) << item.zone;
        }
    }

    TEST(ImageExtraction, UnreadableCaptureDatesGiveNoDateKeys)
    {
        // An all-zero date, dashes for colons, month 13, trailing text, empty text and blank
        // fields are each rejected whole: not even a year is added.
        for (const char* text : { "0000:00:00 00:00:00", "2023-12-31 23:30:00",
                 "2023:13:01 10:00:00", "2023:12:31 23:30:00 extra", "", "    :  :     :  :  " }) {
            MetadataDictionary values;
            ImageMetadata::addCaptureDate(text, values);
            EXPECT_TRUE(values.empty()) << '"' << text << '"';
        }
    }

    TEST(ImageExtraction, GpsSignsWholeNumbersAndRanges)
    {
        struct Case {
            std::map<std::string, std::string> tags;
            std::optional<std::string> latitude;
            std::optional<std::string> longitude;
        };
        // GPS values are degree, minute and second fractions; only an upper-case S or W turns the
        // value negative, as the lower-case "s" case shows. A zero longitude with W keeps its sign
        // as -0.0, and whole degrees keep ".0".
        const Case cases[] = {
            { { { "Exif.GPSInfo.GPSLatitude", "33/1 48/1 0/1" },
                  { "Exif.GPSInfo.GPSLatitudeRef", "S" },
                  { "Exif.GPSInfo.GPSLongitude", "151/1 12/1 0/1" },
                  { "Exif.GPSInfo.GPSLongitudeRef", "E" } },
                "-33.8", "151.2" },
            { { { "Exif.GPSInfo.GPSLatitude", "33/1 48/1 0/1" },
                  { "Exif.GPSInfo.GPSLatitudeRef", "s" },
                  { "Exif.GPSInfo.GPSLongitude", "70/1 30/1 0/1" },
                  { "Exif.GPSInfo.GPSLongitudeRef", "W" } },
                "33.8", "-70.5" },
            // Whole degrees keep their fraction; no reference keeps the sign.
            { { { "Exif.GPSInfo.GPSLatitude", "10/1 0/1 0/1" },
                  { "Exif.GPSInfo.GPSLongitude", "0/1 0/1 0/1" },
                  { "Exif.GPSInfo.GPSLongitudeRef", "W" } },
                "10.0", "-0.0" },
            // Latitude without longitude, and the other way round.
            { { { "Exif.GPSInfo.GPSLatitude", "1/1 30/1 0/1" } }, "1.5", std::nullopt },
            { { { "Exif.GPSInfo.GPSLongitude", "179/1 0/1 0/1" } }, std::nullopt, "179.0" },
            // Off the globe, or not a number: no key.
            { { { "Exif.GPSInfo.GPSLatitude", "91/1 0/1 0/1" },
                  { "Exif.GPSInfo.GPSLongitude", "181/1 0/1 0/1" } },
                std::nullopt, std::nullopt },
            { { { "Exif.GPSInfo.GPSLatitude", "45/0 0/1 0/1" },
                  { "Exif.GPSInfo.GPSLongitude", "4294967295/1 4294967295/1 4294967295/1" } },
                std::nullopt, std::nullopt },
        };
        testing::TemporaryFolder folder;
        for (const Case& item : cases) {
            auto values = extract(testing::writeJpeg(folder / "gps.jpg", item.tags));
            auto latitude = values.find("gps.lat");
            auto longitude = values.find("gps.lon");
            // The find result is turned into an optional so an absent key compares equal to
            // nullopt.
            EXPECT_EQ(latitude == values.end() ? std::nullopt
                                               : std::optional<std::string>(latitude->second),
                item.latitude);
            EXPECT_EQ(longitude == values.end() ? std::nullopt
                                                : std::optional<std::string>(longitude->second),
                item.longitude);
        }
    }

    TEST(ImageExtraction, CameraJoinsWhatExists)
    {
        struct Case {
            std::map<std::string, std::string> tags;
            const char* camera;
        };
        // Make and model are joined by a space when both exist, either stands alone, and with
        // neither the key is still there but empty.
        const Case cases[] = {
            { { { "Exif.Image.Make", "Nikon" }, { "Exif.Image.Model", "Z 6" } }, "Nikon Z 6" },
            { { { "Exif.Image.Model", "Pixel 8" } }, "Pixel 8" },
            { { { "Exif.Image.Make", "Fujifilm" } }, "Fujifilm" },
            { { { "Exif.Photo.ISOSpeedRatings", "100" } }, "" },
        };
        testing::TemporaryFolder folder;
        for (const Case& item : cases) {
            auto values = extract(testing::writeJpeg(folder / "camera.jpg", item.tags));
            // operator[] would also yield "" for an absent key; the test of missing tags below
            // shows the empty camera key is really present.
            EXPECT_EQ(values["exif.camera"], item.camera);
        }
    }

    TEST(ImageExtraction, MissingTagsAreAbsent)
    {
        testing::TemporaryFolder folder;
        // A picture with no tags still gives its size, an orientation of 1 and an empty camera.
        auto values = extract(testing::writeJpeg(folder / "plain.jpg", {}, 30, 20));
        EXPECT_EQ(values,
            (MetadataDictionary { { "image.width", "30" }, { "image.height", "20" },
                { "image.orientation", "1" }, { "exif.camera", "" } }));
    }

    TEST(ImageExtraction, PngWithoutExifHasOnlyImageKeysAndCamera)
    {
        testing::TemporaryFolder folder;
        auto path = folder / "shot.png";
        testing::writePicture(path, 17, 9);
        EXPECT_EQ(extract(path),
            (MetadataDictionary { { "image.width", "17" }, { "image.height", "9" },
                { "image.orientation", "1" }, { "exif.camera", "" } }));
    }

    TEST(ImageExtraction, FormatsOnlyQtKnowsGiveTheirSize)
    {
        testing::TemporaryFolder folder;
        auto path = folder / "icon.xpm";
        // An XPM picture carries no EXIF, yet its size and the default orientation still come out.
        testing::writePicture(path, 12, 10);
        EXPECT_EQ(extract(path),
            (MetadataDictionary { { "image.width", "12" }, { "image.height", "10" },
                { "image.orientation", "1" }, { "exif.camera", "" } }));
    }

    TEST(ImageExtraction, SvgPicturesAreNotRead)
    {
        testing::TemporaryFolder folder;
        auto path = folder.createFile("icon.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"36\">"
            "<text x=\"2\" y=\"30\">Icon</text></svg>");
        // The SVG's width and height attributes are not read: the result is an empty dictionary.
        EXPECT_EQ(extract(path), MetadataDictionary {});
    }

    TEST(ImageExtraction, TextThatIsNotUtf8IsReadAsLatin1)
    {
        testing::TemporaryFolder folder;
        // The make is stored as a Latin-1 byte, so the extractor has to convert it instead of
        // passing the raw byte on.
        auto path = testing::writeJpeg(folder / "latin.jpg", { { "Exif.Image.Make", "Caf\xE9" } });
        auto values = extract(path);
        EXPECT_EQ(values["exif.make"], "Caf\xC3\xA9");
        // Every value, not only the make, must be valid UTF-8.
        for (const auto& [key, value] : values)
            EXPECT_TRUE(text::isValidUtf8(value)) << key;
    }

    TEST(PDFExtraction, ReadsPagesTitleAndAuthor)
    {
        testing::TemporaryFolder folder;
        auto path = testing::writePdf(
            folder / "report.pdf", 3, { { "Title", "Annual Report" }, { "Author", "Ada" } });
        EXPECT_EQ(extract(path),
            (MetadataDictionary {
                { "pdf.pages", "3" }, { "pdf.title", "Annual Report" }, { "pdf.author", "Ada" } }));
    }

    TEST(PDFExtraction, MissingInformationIsAbsent)
    {
        testing::TemporaryFolder folder;
        auto withoutAuthor = testing::writePdf(folder / "a.pdf", 1, { { "Title", "Notes" } });
        // A missing title or author leaves its key out; it is never an empty value.
        EXPECT_EQ(extract(withoutAuthor),
            (MetadataDictionary { { "pdf.pages", "1" }, { "pdf.title", "Notes" } }));
        auto withoutTitle = testing::writePdf(folder / "b.pdf", 2, { { "Author", "Bo" } });
        EXPECT_EQ(extract(withoutTitle),
            (MetadataDictionary { { "pdf.pages", "2" }, { "pdf.author", "Bo" } }));
    }

    TEST(PDFExtraction, ExtensionIsMatchedInAnyCaseAndOnlyThere)
    {
        testing::TemporaryFolder folder;
        // An upper-case .PDF is still read as a PDF.
        auto upper = testing::writePdf(folder / "SCAN.PDF", 1, { { "Title", "Scan" } });
        EXPECT_EQ(extract(upper)["pdf.title"], "Scan");
        // The file holds a real PDF, yet under .txt it gets no PDF keys: the extension picks the
        // reader, not the contents.
        auto misnamed = testing::writePdf(folder / "scan.txt", 1, { { "Title", "Scan" } });
        EXPECT_THAT(extract(misnamed), Not(Contains(Key("pdf.pages"))));
    }

    /// A file that is no PDF, or a large one whose table of objects is gone, is not read:
    /// poppler would read all of it to rebuild the table, a minute for every few gigabytes.
    TEST(PDFExtraction, OnlyFilesThatBeginAndEndAsPDFsAreOpened)
    {
        testing::TemporaryFolder folder;
        // 65 MiB, written by resizing, so the file takes almost no disk space.
        constexpr std::uintmax_t large = 65 * 1024 * 1024; // above what is rebuilt; sparse
        auto appending = [](const std::filesystem::path& path, const std::string& text) {
            std::ofstream(path, std::ios::binary | std::ios::app) << text;
            return path;
        };
        // A PDF whose xref table starts where the small document's does.
        auto document = testing::writePdf(folder / "small.pdf", 1, { { "Title", "T" } });
        auto bytes = testing::readFile(document);
        // The tail from the last "startxref" on holds the table's byte offset; appended to a
        // padded file, it points back at the table the small document already has.
        auto xref = bytes.substr(bytes.rfind("startxref"));
        auto padded = [&](const std::string& name) {
            auto path = folder.createFile(name, bytes);
            // Padding with zeros after the document moves its real end far from the file's end, so
            // the tail no longer looks like a PDF.
            std::filesystem::resize_file(path, large);
            return path;
        };
        auto zeros = [&](const std::string& name, std::uintmax_t size) {
            auto path = folder.createFile(name, "");
            std::filesystem::resize_file(path, size);
            return path;
        };
        // Both opened files begin with a PDF header and end with a startxref tail.
        const std::pair<const char*, std::filesystem::path> opened[] = {
            { "small", document },
            { "large, ending with its table's place", appending(padded("ended.pdf"), "\n" + xref) },
        };
        for (const auto& [label, path] : opened)
            EXPECT_EQ(extract(path)["pdf.title"], "T") << label;
        // Each refused file lacks one of the two: a header with a zeroed end, zeros alone, and
        // zeros ending in a valid-looking tail.
        const std::pair<const char*, std::filesystem::path> refused[] = {
            { "large, its end cut off", padded("cut.pdf") },
            { "small, no header", zeros("zeros.pdf", 4096) },
            { "large, no header", appending(zeros("large-zeros.pdf", large), xref) },
        };
        for (const auto& [label, path] : refused)
            EXPECT_EQ(extract(path), MetadataDictionary {}) << label;
    }

    /// A PDF that needs its password to be opened gives nothing (poppler crashed on its page
    /// count); one whose owner password only restricts its use is read as any other.
    TEST(PDFExtraction, LockedDocumentsGiveNothingAndRestrictedOnesAreRead)
    {
        // The locked PDFs are made by qpdf, so without it the test cannot build its cases.
        if (!testing::hasQpdf())
            GTEST_SKIP() << "the qpdf program is not available";
        testing::TemporaryFolder folder;
        auto plain = testing::writePdf(
            folder / "plain.pdf", 3, { { "Title", "Annual Report" }, { "Author", "Ada" } });
        const MetadataDictionary everything { { "pdf.pages", "3" },
            { "pdf.title", "Annual Report" }, { "pdf.author", "Ada" } };
        // Each lock is one encryption setting; needsPassword decides whether nothing or every key
        // is expected.
        for (const auto& lock : testing::pdfLocks()) {
            auto path = folder / lock.name;
            ASSERT_TRUE(testing::encryptPdf(plain, path, lock.encryption)) << lock.name;
            EXPECT_EQ(extract(path), lock.needsPassword ? MetadataDictionary {} : everything)
                << lock.name;
        }
    }

    /// Audio and video made once by the ffmpeg program for every media test.
    class MediaExtraction : public ::testing::Test {
    protected:
        // Runs once before the suite; when ffmpeg is missing it returns at once, s_ready stays
        // false, and SetUp skips every test.
        static void SetUpTestSuite()
        {
            if (!testing::hasFFmpeg())
                return;
            // Allocated on the heap so the folder outlives each test and is removed only in
            // TearDownTestSuite.
            s_folder = new testing::TemporaryFolder;
            auto cover = testing::writeJpeg(*s_folder / "cover.jpg", {}, 32, 32);
            auto folder = s_folder->path();
            // The three runs are chained with &&, so a failure stops the later ones and leaves
            // s_ready false. The MP3 has a JPEG cover stream and six tags, the MP4 is 320x240 at
            // 24000/1001 frames a second with H.264 and AAC, and the WAV is one second of PCM.
            s_ready
                = testing::runFFmpeg({ "-f", "lavfi", "-i", "sine=frequency=440:duration=2.5", "-i",
                      testing::qtPath(cover), "-map", "0", "-map", "1", "-c:a", "libmp3lame",
                      "-c:v", "mjpeg", "-disposition:v", "attached_pic", "-metadata",
                      "title=Night Drive", "-metadata", "artist=The Owls", "-metadata",
                      "album=Roads", "-metadata", "date=2021", "-metadata", "genre=Synthwave",
                      "-metadata", "track=3/12", testing::qtPath(folder / "song.mp3") })
                && testing::runFFmpeg({ "-f", "lavfi", "-i",
                    "testsrc=size=320x240:rate=24000/1001:duration=1.5", "-f", "lavfi", "-i",
                    "sine=duration=1.5", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-shortest", "-metadata", "title=Clip", testing::qtPath(folder / "clip.mp4") })
                && testing::runFFmpeg({ "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le",
                    "-metadata", "title=Beep", testing::qtPath(folder / "beep.wav") });
            if (s_ready) {
                // The same movie is copied under .mkv and .MOV to test reading by extension while
                // the content stays the same.
                std::filesystem::copy_file(folder / "clip.mp4", folder / "clip.mkv");
                std::filesystem::copy_file(folder / "clip.mp4", folder / "CLIP.MOV");
            }
        }
        static void TearDownTestSuite()
        {
            // Deleting a null pointer does nothing, so this is fine after an early return from
            // SetUpTestSuite.
            delete s_folder;
            s_folder = nullptr;
        }
        void SetUp() override
        {
            if (!s_ready)
                GTEST_SKIP() << "the ffmpeg program is not available";
        }
        // Only valid once s_ready is true, since s_folder stays null otherwise; SetUp's skip
        // ensures that.
        static std::filesystem::path file(const char* name) { return *s_folder / name; }

        static inline testing::TemporaryFolder* s_folder = nullptr;
        static inline bool s_ready = false;
    };

    TEST_F(MediaExtraction, AudioWithCoverArtHasTagsAndDurationButNoVideo)
    {
        // The cover picture adds no video keys, and the 2.5-second sound gives a duration of 2,
        // whole seconds with the fraction dropped.
        EXPECT_EQ(extract(file("song.mp3")),
            (MetadataDictionary { { "audio.title", "Night Drive" }, { "audio.artist", "The Owls" },
                { "audio.album", "Roads" }, { "audio.year", "2021" },
                { "audio.genre", "Synthwave" }, { "audio.track", "3/12" },
                { "video.duration", "2" } }));
    }

    TEST_F(MediaExtraction, MovieHasSizeFrameRateCodecAndDuration)
    {
        auto values = extract(file("clip.mp4"));
        EXPECT_EQ(values["video.width"], "320");
        EXPECT_EQ(values["video.height"], "240");
        // 23.976 frames a second written with two decimals.
        EXPECT_EQ(values["video.fps"], "23.98");
        EXPECT_EQ(values["video.codec"], "avc1");
        EXPECT_EQ(values["video.duration"], "1");
        EXPECT_EQ(values["audio.title"], "Clip");
        EXPECT_THAT(values, Not(Contains(Key("image.width"))));
        // The upper-case .MOV copy gives the same dictionary as the MP4.
        EXPECT_EQ(extract(file("CLIP.MOV")), values);
    }

    TEST_F(MediaExtraction, WaveHasTitleAndDuration)
    {
        EXPECT_EQ(extract(file("beep.wav")),
            (MetadataDictionary { { "audio.title", "Beep" }, { "video.duration", "1" } }));
    }

    /// FFmpeg allocates what a header declares before it reads that far: a tag of a wave
    /// file that claimed 1.5 GB took that much memory, from a file of a few hundred bytes.
    TEST_F(MediaExtraction, DeclaredSizesTakeNoMoreMemoryThanAFileCouldHold)
    {
        std::string wave = testing::readFile(file("beep.wav"));
        // In a WAV file a 32-bit little-endian size follows each four-letter chunk name, so the
        // LIST chunk and its INAM title entry can be given false sizes in place.
        auto list = wave.find("LIST");
        ASSERT_NE(list, std::string::npos);
        auto title = wave.find("INAM", list);
        ASSERT_NE(title, std::string::npos);
        // Writes the value low byte first, as RIFF sizes are stored.
        auto put = [&](std::size_t offset, std::uint32_t value) {
            for (std::size_t index = 0; index < 4; ++index)
                wave[offset + index] = static_cast<char>(value >> (8 * index));
        };
        // The LIST chunk claims almost 4 GiB, far more than the file holds.
        put(list + 4, 0xFFFFFFF0);
        // The title claims 0x60000000 bytes, 1.5 GiB.
        put(title + 4, 0x60000000);
        auto path = s_folder->createFile("claims.wav", wave);

        // A negative growth means the extraction ended the process instead of returning.
        std::int64_t growth = testing::peakMemoryGrowth([&] { extract(path); });
        EXPECT_GE(growth, 0) << "the extraction ended the process";
        // The bound is 512 MiB, far below the sizes the header claims.
        EXPECT_LT(growth, 512 << 20);
    }

    TEST_F(MediaExtraction, OtherExtensionsGetNoMediaKeys)
    {
        // The MKV copy holds the same movie as the MP4, yet its extension gets no media keys at
        // all.
        EXPECT_EQ(extract(file("clip.mkv")), MetadataDictionary {});
    }

    TEST(SpecialFiles, GiveAnEmptyMapWithoutBlocking)
    {
        testing::TemporaryFolder folder;
        // Each special file has an extension that would pick a reader, so only the file's kind can
        // keep it from being read.
        auto fifo = folder / "pipe.mp3";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        auto socketPath = folder / "socket.jpg";
        int socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // snprintf cuts the path to fit sun_path and always ends it with a NUL.
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        ASSERT_EQ(
            ::bind(socketDescriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        auto subfolder = folder.createFolder("album.jpg");

        // A FIFO with no writer, a socket, a folder, /dev/null, the endless /dev/zero and a
        // missing file must each return an empty dictionary instead of blocking or failing.
        for (const std::filesystem::path& path :
            { fifo, socketPath, subfolder, std::filesystem::path("/dev/null"),
                std::filesystem::path("/dev/zero"), folder / "missing.jpg" })
            EXPECT_EQ(extract(path), MetadataDictionary {}) << path;
        ::close(socketDescriptor);
    }

    TEST(HostileFiles, NeverCrashAndYieldLittle)
    {
        testing::TemporaryFolder folder;
        // A fixed seed makes the noise the same on every run, so a failure can be reproduced.
        std::mt19937 random(7);
        std::string noise(200000, '\0');
        for (char& byte : noise)
            byte = static_cast<char>(random());

        // Noise under every extension that picks a reader.
        for (const char* extension : { "jpg", "png", "heic", "tif", "pdf", "mp3", "m4a", "wav",
                 "aiff", "aac", "flac", "mp4", "mov", "m4v", "avi", "xpm" }) {
            auto path = folder.createFile(std::string("noise.") + extension, noise);
            auto values = extract(path);
            // The noise may yield some keys; only their values' validity is checked, and returning
            // at all shows no crash.
            for (const auto& [key, value] : values)
                EXPECT_TRUE(text::isValidUtf8(value)) << extension << " " << key;
        }

        // A picture cut short after its metadata.
        auto full = testing::writeJpeg(folder / "full.jpg",
            { { "Exif.Image.Make", "Canon" },
                { "Exif.Photo.DateTimeOriginal", "2020:01:02 03:04:05" } });
        std::string bytes = testing::readFile(full);
        // Cuts inside the header, inside the EXIF data and halfway through; the results are
        // ignored, as only returning matters.
        for (std::size_t length : { std::size_t(3), std::size_t(30), bytes.size() / 2 }) {
            auto cut = folder.createFile("cut.jpg", bytes.substr(0, length));
            extract(cut);
        }

        // A playlist that names another file is not followed.
        auto secret = folder.createFile("secret.mp3", "");
        // The playlist under .mp4 names another local file; extraction must give nothing rather
        // than open it.
        auto playlist = folder.createFile("list.mp4",
            "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile://" + secret.string()
                + "\n#EXT-X-ENDLIST\n");
        EXPECT_EQ(extract(playlist), MetadataDictionary {});

        // An empty file and a PDF whose cross references point nowhere.
        EXPECT_EQ(extract(folder.createFile("empty.mp4", "")), MetadataDictionary {});
        // The offset points past the file's end; no expectation is set, the call must only return.
        extract(folder.createFile(
            "broken.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\nstartxref\n999999\n%%EOF\n"));
    }

    /// Pictures whose decoders took far more memory than the files hold: a PNG of a few
    /// hundred bytes took 1.5 GB, an SVGZ picture three times what it inflates to.
    TEST(HostileFiles, PicturesThatClaimMoreThanTheyHoldTakeNoMemory)
    {
        testing::TemporaryFolder folder;
        // Each fixture declares a picture far larger than its data.
        for (const auto& path : testing::picturesClaimingMore(folder.path())) {
            std::int64_t growth = testing::peakMemoryGrowth([&] { extract(path); });
            EXPECT_GE(growth, 0) << path << ": the extraction ended the process";
            // Memory growth must stay under 64 MiB, and no width is given for a picture that could
            // not be decoded within it.
            EXPECT_LT(growth, 64 << 20) << path;
            EXPECT_THAT(extract(path), Not(Contains(Key("image.width")))) << path;
        }

        // A picture cut short in its image data still has its size.
        std::string whole = testing::readFile(testing::writeJpeg(folder / "photo.png"));
        // The file is cut 8 bytes after the start of "IDAT", which keeps the header that holds the
        // size but drops the image data.
        auto cut = folder.createFile("cut.png", whole.substr(0, whole.find("IDAT") + 8));
        EXPECT_EQ(extract(cut)["image.width"], "64");
    }

} // namespace
} // namespace sorvik
