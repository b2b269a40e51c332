// Wire records against images laid out by hand from the record tables
// (tests/data/records, its README gives the notation): every field of every
// record must land where its table puts it, with its width.
#include "protocol/digest.h"
#include "protocol/records.h"
#include "protocol/wire.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

using namespace hbs::proto;

namespace {

// A record image: as the client builds it (bytes no field sets are 00) and
// as a reply may bring it (those bytes 5A).
struct Image {
    // Every piece the parser reads is appended to both arrays, so built and received always have
    // the same length; they differ only where a ".." token was given.
    QByteArray built, received;
    QString error;  // empty when the file was read and understood
};

// Reads the named image under the records test data directory. On any failure it returns at once
// with error set and the arrays partly filled, so callers must check error before using the bytes.
Image loadImage(const QString& name) {
    Image image;
    // HBS_TEST_DATA_DIR must expand to a string literal, because it is pasted onto "/records/" by
    // literal concatenation before the file name is appended.
    QFile f(QStringLiteral(HBS_TEST_DATA_DIR "/records/") + name);
    if (!f.open(QIODevice::ReadOnly)) {
        // The message carries the full path and Qt's reason, and checkImage prints it when its
        // first assertion fails.
        image.error = f.fileName() + QStringLiteral(": ") + f.errorString();
        return image;
    }
    const QByteArray text = f.readAll();
    // Only these four characters separate tokens, so a '#' or '"' that touches a preceding token
    // becomes part of that token.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // The loop also stops once error is set, so the reported error is always the first bad token
    // and no later bytes are appended after a bad token.
    for (int i = 0; i < text.size() && image.error.isEmpty();) {
        const char c = text[i];
        if (blank(c)) {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '"') {
            // Quoted text runs to the next double quote with no escapes, so a field's text can
            // never contain a quote.
            const int end = int(text.indexOf('"', i + 1));
            if (end < 0) image.error = QStringLiteral("unterminated text at byte %1").arg(i);
            // The bytes between the quotes go into both images unchanged. For example, "x8" adds
            // the two bytes of those letters.
            const QByteArray bytes = text.mid(i + 1, end - i - 1);
            image.built += bytes;
            image.received += bytes;
            // This skips past the closing quote so that parsing resumes right after it.
            i = end + 1;
        } else {
            // A token runs up to the next blank, which is how a hex run such as 0A0B is kept
            // together.
            int end = i;
            while (end < text.size() && !blank(text[end])) ++end;
            QByteArray token = text.mid(i, end - i);
            i = end;
            bool ok = true;
            // Without a star suffix the token's bytes are added once.
            int times = 1;
            // A suffix "*n" repeats the token n times. For example, "00*4" gives star 2, times 4,
            // token "00", and four zero bytes.
            if (const int star = int(token.indexOf('*')); star >= 0) {
                // A count that is not a number clears ok, so a hex token with a bad count is
                // rejected by the test below.
                times = token.mid(star + 1).toInt(&ok);
                token.truncate(star);
            }
            if (token == "..") {
                image.built += QByteArray(times, '\x00');
                image.received += QByteArray(times, '\x5A');
                // A ".." token is handled completely here, so it skips the hex-digit check that
                // follows.
                continue;
            }
            // The char is cast to unsigned char before std::isxdigit because a negative char value
            // is outside that function's defined input range.
            for (char h : token) ok = ok && std::isxdigit(static_cast<unsigned char>(h));
            // Each byte takes exactly two hex digits, so an odd-length token is an error rather
            // than something fromHex would have to guess at.
            if (!ok || token.isEmpty() || token.size() % 2 != 0) {
                image.error = QStringLiteral("not a byte token: ") + QString::fromUtf8(token);
                break;
            }
            // For example, "0a0b*2" decodes to the bytes 0A 0B and repeats them into four bytes:
            // 0A 0B 0A 0B.
            const QByteArray bytes = QByteArray::fromHex(token).repeated(times);
            image.built += bytes;
            image.received += bytes;
        }
    }
    return image;
}

// Converts the bytes to lowercase hex with a space between bytes; for example, 01 AB becomes "01
// ab". Comparing these strings makes a gtest failure show the bytes in a readable form.
std::string hex(const QByteArray& b) {
    return b.toHex(' ').toStdString();
}

// Setters for every field of a record, in the order of its table.
template <class Rec>
using Fields = std::vector<std::function<void(Rec&)>>;

// Sets the fields last to first, so that a field written too wide or too
// early shows on a field set before it: on a new record the bytes must be the
// image; on the image as received, every byte no field sets stays as it came.
template <class Rec>
void checkImage(const char* file, const Fields<Rec>& fields) {
    // Every failure inside this call is labelled with the image file's name.
    SCOPED_TRACE(file);
    const Image image = loadImage(QString::fromLatin1(file));
    ASSERT_TRUE(image.error.isEmpty()) << image.error.toStdString();
    // ASSERT_EQ returns from checkImage on a mismatch, so the setters never run against an image
    // of the wrong length.
    ASSERT_EQ(image.built.size(), Rec::Size) << "the image is not as long as the record";
    // A fresh record has to hold 00 in every byte no field sets, because it is compared against
    // the built image.
    Rec built;
    // The setters run in reverse order, so a setter that writes past its width or at the wrong
    // offset overwrites a field set just before it, and the comparison shows the damage.
    for (auto f = fields.rbegin(); f != fields.rend(); ++f) (*f)(built);
    EXPECT_EQ(hex(built.bytes()), hex(image.built));
    Rec received;
    // The record starts out as the received image, so bytes that no field covers hold 5A. Any
    // setter that clears padding beyond its own field changes one of those bytes.
    received.assign(image.received);
    // The values written are the ones the image already holds, so a correct set of setters leaves
    // the record exactly equal to the received image.
    for (auto f = fields.rbegin(); f != fields.rend(); ++f) (*f)(received);
    EXPECT_EQ(hex(received.bytes()), hex(image.received));
}

}  // namespace

TEST(WireRecords, EveryFieldWhereItsTablePutsIt) {
    // Each setter list follows the order of its record's table, and the values are chosen so that
    // each field's bytes can be told apart in the image.
    checkImage<HelloRec>("hello.hex", {[](auto& r) { r.setErrCode(-2); }, [](auto& r) { r.setVersion(4); }});
    // The values here, a long login id and a password with leading and trailing blanks, test how
    // the setters cut and pad text. login.hex decides which bytes must result.
    checkImage<LoginRec>("login.hex", {
                                          [](auto& r) { r.setErrCode(-2); },
                                          [](auto& r) { r.setLoginId("a-login-id-that-is-longer-than-thirty"); },
                                          [](auto& r) { r.setPassword("  lead and trail  "); },
                                          [](auto& r) { r.setOwnerId(0x01020304); },
                                      });
    checkImage<ListRequest>("list_request.hex",
                            {[](auto& r) { r.setErrCode(1); }, [](auto& r) { r.setId(0x7A6B5C4D); }});
    // setDays(-30) checks that a negative count lands in the image byte for byte as laid out.
    checkImage<LogListRequest>("log_list_request.hex", {
                                                           [](auto& r) { r.setErrCode(3); },
                                                           [](auto& r) { r.setDeviceId(17); },
                                                           [](auto& r) { r.setDays(-30); },
                                                       });
    // DeviceRec mixes text, numbers, flags and negative values (-1, -8), so a width or offset
    // error in any kind of field shows up in device.hex.
    checkImage<DeviceRec>("device.hex", {
                                            [](auto& r) { r.setErrCode(2); },
                                            [](auto& r) { r.setDeviceId(1001); },
                                            [](auto& r) { r.setOwnerId(42); },
                                            [](auto& r) { r.setMacAddr("0123456789AB"); },
                                            [](auto& r) { r.setExtraText8("x8"); },
                                            [](auto& r) { r.setDevName(QStringLiteral("Küche")); },
                                            [](auto& r) { r.setDefaultAction(2); },
                                            [](auto& r) { r.setPhoneNo("2125550147"); },
                                            [](auto& r) { r.setActive(true); },
                                            [](auto& r) { r.setMasterDeviceId(-1); },
                                            [](auto& r) { r.setTestScammers(true); },
                                            [](auto& r) { r.setScammerAction(1); },
                                            [](auto& r) { r.setCountFilter(3); },
                                            [](auto& r) { r.setTimeFilter(30); },
                                            [](auto& r) { r.setTestWhoCalled(true); },
                                            [](auto& r) { r.setWhoCalledFilter(5); },
                                            [](auto& r) { r.setExtraText80("eighty"); },
                                            [](auto& r) { r.setUtcOffset(-8); },
                                            [](auto& r) { r.setDlSavings(true); },
                                            [](auto& r) { r.setExceptFlag(true); },
                                            [](auto& r) { r.setExceptAction(2); },
                                            [](auto& r) { r.setExceptFromTime(22); },
                                            [](auto& r) { r.setExceptToTime(7); },
                                        });
    // The device list is indexed by slot. Slots 0, 1 and 999 get distinct values and the rest are
    // set below.
    checkImage<DeviceListRec>("device_list.hex", {
                                                     [](auto& r) { r.setErrCode(0); },
                                                     [](auto& r) { r.setOwnerId(42); },
                                                     [](auto& r) { r.setCount(3); },
                                                     [](auto& r) { r.setDeviceId(0, 7); },
                                                     [](auto& r) { r.setDeviceId(1, -5); },
                                                     [](auto& r) {
                                                         // Slots 2 through 998 are each set to zero, so the
                                                         // whole id range from 0 to 999 is written, and the
                                                         // file must list those slots as zero bytes rather
                                                         // than "..".
                                                         for (int i = 2; i < 999; ++i) r.setDeviceId(i, 0);
                                                     },
                                                     [](auto& r) { r.setDeviceId(999, 0x11223344); },
                                                 });
    // setTimeStamp takes a day count as a double, written with a fraction so that the image holds
    // a value that is not a whole day.
    checkImage<LogRec>("log.hex", {
                                      [](auto& r) { r.setErrCode(1); },
                                      [](auto& r) { r.setDeviceId(3); },
                                      [](auto& r) { r.setLogId(90412); },
                                      [](auto& r) { r.setTimeStamp(43270.25); },
                                      [](auto& r) { r.setPhoneNo("2125550147"); },
                                      [](auto& r) { r.setCidName("SMITH JOHN"); },
                                      [](auto& r) { r.setNameOverride("Johnny"); },
                                      [](auto& r) { r.setAction(1); },
                                      [](auto& r) { r.setRule("212555"); },
                                      [](auto& r) { r.setSource("private"); },
                                      [](auto& r) { r.setActDeviceId(5); },
                                  });
    // The rule and name override values are longer than their names suggest the fields hold, and
    // the 85-character comment reads back as 80 characters in the reading test.
    checkImage<RuleRec>("rule.hex", {
                                        [](auto& r) { r.setErrCode(2); },
                                        [](auto& r) { r.setDeviceId(7); },
                                        [](auto& r) { r.setRuleId(0x11223344); },
                                        [](auto& r) { r.setRule("123456789012345678901234567890"); },
                                        [](auto& r) { r.setNameOverride("A name override longer than thirty"); },
                                        [](auto& r) { r.setAction(2); },
                                        [](auto& r) { r.setComment(QString(85, QLatin1Char('c'))); },
                                        [](auto& r) { r.setActive(true); },
                                        [](auto& r) { r.setTimeStamp(43272.5); },
                                    });
    checkImage<ActionStatusRec>("action_status.hex", {
                                                         [](auto& r) { r.setErrCode(0); },
                                                         [](auto& r) { r.setDeviceId(9); },
                                                         [](auto& r) { r.setPhoneNo("8005551212"); },
                                                         [](auto& r) { r.setOldCnam("TELCO NAME"); },
                                                         [](auto& r) { r.setAction(2); },
                                                         [](auto& r) { r.setSource("Scammer"); },
                                                         [](auto& r) { r.setRule("800555"); },
                                                         [](auto& r) { r.setInDB(true); },
                                                         [](auto& r) {
                                                             r.setDbStatus("Reported by 4 accounts, last 2026-11-30");
                                                         },
                                                         [](auto& r) { r.setNewCnam("Open name"); },
                                                     });
    // ScammerRec has only two fields, so most of scammer.hex is bytes that no field sets.
    checkImage<ScammerRec>("scammer.hex",
                           {[](auto& r) { r.setErrCode(8); }, [](auto& r) { r.setPhoneNo("18005551212"); }});
    // The comment ends with a letter beyond ASCII after 79 ASCII letters, so the image shows how
    // the setter encodes that letter at the field's end.
    checkImage<GenuineRec>("genuine.hex", {
                                              [](auto& r) { r.setErrCode(12); },
                                              [](auto& r) { r.setPhoneNo("8005551212"); },
                                              [](auto& r) { r.setComment(QString(79, 'k') + QStringLiteral("ü")); },
                                          });
    // The text is set from a null QString, and d2r.hex gives the bytes that must result.
    checkImage<D2rRec>("d2r.hex", {
                                      [](auto& r) { r.setErrCode(1); },
                                      [](auto& r) { r.setDeviceId(7); },
                                      [](auto& r) { r.setStdRuleSetId(0x0A0B0C0D); },
                                      [](auto& r) { r.setAction(2); },
                                      [](auto& r) { r.setD2rText(QString()); },
                                  });
    checkImage<OwnerRec>("owner.hex", {
                                          [](auto& r) { r.setErrCode(2); },
                                          [](auto& r) { r.setOwnerId(77); },
                                          [](auto& r) { r.setLoginId("alice"); },
                                          [](auto& r) { r.setPassword(QString()); },
                                          [](auto& r) { r.setLastName("Smith"); },
                                          [](auto& r) { r.setFirstName("Alice"); },
                                          [](auto& r) { r.setPrimaryEmail("alice@example.org"); },
                                          [](auto& r) { r.setBackupEmail("a2@example.org"); },
                                          [](auto& r) { r.setSignUpFlag(true); },
                                      });
    checkImage<RegCodeRec>("reg_code.hex", {
                                               [](auto& r) { r.setErrCode(0); },
                                               [](auto& r) { r.setLoginId("newbie"); },
                                               [](auto& r) { r.setPrimaryEmail("n@example.org"); },
                                               [](auto& r) { r.setRegCode("0427"); },
                                               [](auto& r) { r.setCodeEmailed(true); },
                                           });
    // The token's issued-at time is a text field, so the quoted time is copied like any other
    // text.
    checkImage<DeviceTokenRec>("device_token.hex", {
                                                       [](auto& r) { r.setErrCode(-2); },
                                                       [](auto& r) { r.setDeviceId(42); },
                                                       [](auto& r) { r.setRenew(true); },
                                                       [](auto& r) { r.setIssuedAt("2026-12-13 08:30:00"); },
                                                       [](auto& r) { r.setSecret("abcdefghijklmnopqrstuvwxyz"); },
                                                   });
    checkImage<ResetPassRec>("reset_pass.hex", {
                                                   [](auto& r) { r.setErrCode(11); },
                                                   [](auto& r) { r.setLoginId(QString()); },
                                                   [](auto& r) { r.setEmailAddr("x@example.org"); },
                                               });
    // ERepRec mixes flags, a day count (savedAt) and numbers, and a false flag (weekly) must still
    // match the image.
    checkImage<ERepRec>("erep.hex", {
                                        [](auto& r) { r.setErrCode(0); },
                                        [](auto& r) { r.setOwnerId(9); },
                                        [](auto& r) { r.setDaily(true); },
                                        [](auto& r) { r.setWeekly(false); },
                                        [](auto& r) { r.setMonthly(true); },
                                        [](auto& r) { r.setSavedAt(46000.5); },
                                        [](auto& r) { r.setEnabled(true); },
                                        [](auto& r) { r.setReportKind(2); },
                                        [](auto& r) { r.setRevSort(true); },
                                    });
}

// Reading the images back: texts without their padding (leading blanks and
// letters beyond ASCII kept), numbers and unaligned day counts as written.
TEST(WireRecords, ReadingImagesGivesTheValues) {
    // These records are read from the received images, so the 5A bytes sit wherever no field
    // writes; the values must come out unchanged anyway.
    DeviceRec device;
    device.assign(loadImage("device.hex").received);
    // "Küche" reads back intact, so a letter beyond ASCII survives being written by the setter and
    // read by the getter.
    EXPECT_EQ(device.devName(), QStringLiteral("Küche"));
    EXPECT_EQ(device.extraText8(), QStringLiteral("x8"));
    // The -1 and -8 values read back as negative, so signed fields keep their sign across the
    // wire.
    EXPECT_EQ(device.masterDeviceId(), -1);
    EXPECT_EQ(device.utcOffset(), -8);
    EXPECT_TRUE(device.exceptFlag());
    LoginRec login;
    login.assign(loadImage("login.hex").received);
    // The password was set as "  lead and trail  "; reading keeps the two leading blanks and drops
    // the trailing ones.
    EXPECT_EQ(login.password(), QStringLiteral("  lead and trail"));
    EXPECT_EQ(login.ownerId(), 0x01020304);
    RuleRec rule;
    rule.assign(loadImage("rule.hex").received);
    // An exact equality check on a double is sound here because 43272.5 is exactly representable
    // in binary.
    EXPECT_EQ(rule.timeStamp(), 43272.5);
    // The comment was set with 85 'c' characters but only 80 come back, because the field holds no
    // more than 80.
    EXPECT_EQ(rule.comment(), QString(80, 'c'));
    ERepRec erep;
    erep.assign(loadImage("erep.hex").received);
    EXPECT_EQ(erep.savedAt(), 46000.5);
    EXPECT_EQ(erep.reportKind(), 2);
    DeviceListRec list;
    list.assign(loadImage("device_list.hex").received);
    // Slot 1 reads back as -5, and slot 999 reads back with its full 32-bit value, so the last
    // slot is in range.
    EXPECT_EQ(list.deviceId(1), -5);
    EXPECT_EQ(list.deviceId(999), 0x11223344);
}

// A text field read: trailing spaces and NULs dropped, whatever their mix;
// leading blanks and inner NULs and spaces kept.
TEST(WireText, ReadDropsTrailingSpacesAndNulsOnly) {
    // Each case is a 10-byte field together with the text a read must produce.
    const struct {
        QByteArray field;
        QString text;
    } cases[] = {
        {QByteArray("bob\0\0 \0  ", 10), "bob"},
        {QByteArray("  x y     ", 10), "  x y"},
        {QByteArray("a\0b       ", 10), QString::fromUtf8("a\0b", 3)},
        {QByteArray(10, ' '), ""},
        {QByteArray(10, '\0'), ""},
        {QByteArray("0123456789", 10), "0123456789"},
    };
    // Each field is handed to wire::readText as raw bytes with a length of 10. For example,
    // "bob\0\0 \0  " gives "bob" because the whole trailing mix of NULs and spaces is dropped,
    // while "a\0b" keeps its inner NUL and comes back as three characters.
    for (const auto& c : cases)
        EXPECT_EQ(wire::readText(reinterpret_cast<const uint8_t*>(c.field.constData()), 10), c.text)
            << hex(c.field);
}

// These are the well-known SHA-256 digests of the empty input and of "abc", and sha256Hex must
// give them in uppercase hex. A null QString hashes as empty input.
TEST(Sha256Hex, KnownDigestsInUpperCase) {
    EXPECT_EQ(sha256Hex(QString()), QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
}
