/*
 * Checks that VerifyCodeSignature accepts a program only when an intact minisign signature by the
 * trusted key lies beside it, under the program's name plus ".minisig". The fixture makes a key
 * pair and a program in a temporary folder and names the public key in PELLORAN_TRUSTED_KEY. The
 * tests then sign the program, spoil the program, the signature or the key, and verify again. Both
 * signature kinds are covered, as are paths that hold something other than a regular file.
 */
#include "platform/codesign/CodeSign.h"

#include "tests/support/MinisignFixtures.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TimeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

namespace {

// The members are public because the change functions below work on the fixture through a
// CodeSignature reference, which would not reach protected members.
class CodeSignature : public ::testing::Test {
public:
    // Also called in the middle of a test to start over: it makes the keys again and rewrites the
    // program with its original bytes.
    void SetUp() override {
        ASSERT_TRUE(fDir.isValid());
        fKeys = MakeMinisignKeyPair(fDir.path(), "maker");
        qputenv("PELLORAN_TRUSTED_KEY", fKeys.publicKeyFile.toLocal8Bit());
        fProgram = fDir.filePath("pelloran.exe");
        // Larger than one read chunk, so that the whole file must be hashed.
        QByteArray contents;
        for (int i = 0; i < 200000; ++i)
            contents.append(char(i * 7));
        WriteTestFile(fProgram, contents);
    }
    QString Signature() const { return fProgram + ".minisig"; }

    QTemporaryDir fDir;
    MinisignKeyPair fKeys;
    QString fProgram;
};

TEST_F(CodeSignature, BothSignatureKindsVerifyAndAnyChangeFails) {
    struct Change {
        const char* what;
        bool stillValid;
        std::function<void(CodeSignature&)> apply;
    };
    const Change changes[] = {
        {"nothing", true, [](CodeSignature&) {}},
        {"untrusted comment", true,
         [](CodeSignature& t) {
             QByteArray sig = ReadTestFile(t.Signature());
             // Keeps everything from the first line end on, so just the comment text changes. The
             // signature does not cover this line, whereas it does cover the trusted comment.
             WriteTestFile(t.Signature(),
                           "untrusted comment: anything at all" + sig.mid(sig.indexOf('\n')));
         }},
        {"last byte of the file", false,
         [](CodeSignature& t) {
             QByteArray contents = ReadTestFile(t.fProgram);
             // Flips one bit and keeps the size, so only hashing up to the last byte can notice
             // it.
             contents.back() = char(contents.back() ^ 1);
             WriteTestFile(t.fProgram, contents);
         }},
        {"file grown", false,
         [](CodeSignature& t) { WriteTestFile(t.fProgram, ReadTestFile(t.fProgram) + "x"); }},
        {"trusted comment", false,
         [](CodeSignature& t) {
             QByteArray sig = ReadTestFile(t.Signature());
             sig.replace("trusted by the tests", "trusted by the testz");
             WriteTestFile(t.Signature(), sig);
         }},
        {"no signature file", false, [](CodeSignature& t) { QFile::remove(t.Signature()); }},
        {"signed by another key", false,
         [](CodeSignature& t) {
             // The new signature fits the program, but the setting still names the maker's key.
             MinisignSign(t.fProgram, MakeMinisignKeyPair(t.fDir.path(), "other"));
         }},
    };
    for (const bool legacy : {false, true}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (legacy ? ", legacy" : ", pre-hashed"));
            // Undoes the previous change, so that each case differs from a good signature in one
            // respect.
            SetUp();
            MinisignSign(fProgram, fKeys, legacy);
            change.apply(*this);
            EXPECT_EQ(VerifyCodeSignature(fProgram), change.stillValid);
        }
    }
}

// The lines of a signature file are the untrusted comment, the signature, the trusted comment and
// the signature over that comment, at indexes 0 to 3. Each damaged text below spoils one of them
// or the file as a whole, and a single deviation must be enough to fail.
TEST_F(CodeSignature, ADamagedSignatureFileFails) {
    MinisignSign(fProgram, fKeys);
    const QByteArray good = ReadTestFile(Signature());
    ASSERT_TRUE(VerifyCodeSignature(fProgram));
    const QList<QByteArray> lines = good.split('\n');
    ASSERT_GE(lines.size(), 4);

    auto withLine = [&](int index, const QByteArray& line) {
        QList<QByteArray> changed = lines;
        changed[index] = line;
        return changed.join('\n');
    };
    QByteArray flipped = lines[1];
    // Four characters encode three bytes, so character 20 lies in byte 15, behind the two bytes of
    // the kind and the eight of the key id and thus within the signature proper. The choice of
    // letter guarantees a real change.
    flipped[20] = flipped[20] == 'A' ? 'B' : 'A';
    QByteArray otherKind = QByteArray::fromBase64(lines[1]);
    otherKind[1] = otherKind[1] == 'D' ? 'd' : 'D'; // claims the legacy kind
    QByteArray otherKeyId = QByteArray::fromBase64(lines[1]);
    // Bytes 2 to 9 are the key id. The signature bytes stay correct, so the mismatch of the id
    // alone has to cause the refusal.
    otherKeyId[2] = char(otherKeyId[2] ^ 1);
    // Cutting four characters removes three bytes and adding "AAAA" appends three, so the decoded
    // length must match exactly. Taking the trusted comment from position 17 on drops the blank
    // after its colon.
    const QByteArray damaged[] = {
        "",
        good.left(good.size() / 2),
        withLine(1, flipped),
        withLine(1, lines[1].left(lines[1].size() - 4)),
        withLine(1, lines[1] + "AAAA"),
        withLine(1, "not base64 at all!"),
        withLine(1, otherKind.toBase64()),
        withLine(1, otherKeyId.toBase64()),
        withLine(3, lines[1]),
        withLine(2, "trusted comment:" + lines[2].mid(17)),
        withLine(0, "comment: untrusted"),
        good + "extra line\n",
        QByteArray(100000, 'A'),
    };
    for (const QByteArray& text : damaged) {
        // Shortened because the last text is 100000 characters long.
        SCOPED_TRACE(text.left(200).toStdString());
        WriteTestFile(Signature(), text);
        EXPECT_FALSE(VerifyCodeSignature(fProgram));
    }
    WriteTestFile(Signature(), QByteArray(good).replace("\n", "\r\n"));
    EXPECT_TRUE(VerifyCodeSignature(fProgram)); // a file whose line ends were converted
}

TEST_F(CodeSignature, TheTrustedKeyComesFromTheSettingOrIsTheMakersOwn) {
    MinisignSign(fProgram, fKeys);
    ASSERT_TRUE(VerifyCodeSignature(fProgram));

    // The built-in key is the maker's, not the one these tests made.
    qunsetenv("PELLORAN_TRUSTED_KEY");
    // The signature is still good, but now it is checked against the built-in key.
    EXPECT_FALSE(VerifyCodeSignature(fProgram));
    const std::optional<TMinisignPublicKey> builtIn = TrustedPublicKey();
    ASSERT_TRUE(builtIn.has_value());
    EXPECT_EQ(*builtIn->keyId.begin(), 0xD9); // key id 2EB073DD02CF91D9, least significant first

    const QString keyFile = fDir.filePath("key.pub");
    const QByteArray goodKey = ReadTestFile(fKeys.publicKeyFile);
    qputenv("PELLORAN_TRUSTED_KEY", keyFile.toLocal8Bit());
    EXPECT_FALSE(VerifyCodeSignature(fProgram)); // the named key file is missing
    const QByteArray keyLine = goodKey.split('\n')[1];
    // Empty, without a key line, with a key cut short, and with two key lines: none of them may
    // fall back to another key.
    const QByteArray badKeys[] = {"", "untrusted comment: only\n", keyLine.left(20),
                                  "untrusted comment: x\n" + keyLine + "\n" + keyLine + "\n"};
    for (const QByteArray& text : badKeys) {
        WriteTestFile(keyFile, text);
        EXPECT_FALSE(VerifyCodeSignature(fProgram)) << text.toStdString();
    }
    WriteTestFile(keyFile, keyLine); // the bare key line
    EXPECT_TRUE(VerifyCodeSignature(fProgram));
    qputenv("PELLORAN_TRUSTED_KEY", fDir.path().toLocal8Bit()); // a folder is no key file
    EXPECT_FALSE(VerifyCodeSignature(fProgram));
}

TEST_F(CodeSignature, AProgramThatIsNoRegularFileFails) {
    MinisignSign(fProgram, fKeys);
    const QString folder = fDir.filePath("folder.exe");
    ASSERT_TRUE(QDir().mkdir(folder));
    // Puts a signature beside the folder, so that a missing one is not the reason for the failure.
    QFile::copy(Signature(), folder + ".minisig");
    EXPECT_FALSE(VerifyCodeSignature(folder));
    EXPECT_FALSE(VerifyCodeSignature(fDir.filePath("missing.exe")));
}

TEST_F(CodeSignature, SpecialFilesFailWithoutWaitingOrReadingWithoutEnd) {
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        // In the second round the path still holds the last special file, and writing to that
        // would not produce a plain program.
        RemoveAnyFile(fProgram);
        WriteTestFile(fProgram, "the program");
        MinisignSign(fProgram, fKeys, legacy);
        // A kernel file that reports size 0 but would yield 256 GiB.
        RemoveAnyFile(fProgram);
        ASSERT_EQ(::symlink("/proc/self/pagemap", QFile::encodeName(fProgram).constData()), 0);
        {
            // The limit lasts until the end of the enclosing block, so each check is timed by
            // itself.
            const TimeLimit limit("checking the signature of a kernel file");
            EXPECT_FALSE(VerifyCodeSignature(fProgram));
        }
        for (const SpecialFile kind : kSpecialFiles) {
            SCOPED_TRACE(SpecialFileName(kind));
            const TimeLimit limit(std::string("checking the signature of a ") +
                                  SpecialFileName(kind));
            MakeSpecialFile(kind, fProgram);
            EXPECT_FALSE(VerifyCodeSignature(fProgram));
        }
    }
    // The signature and the trusted key are read by the same rule.
    RemoveAnyFile(fProgram);
    WriteTestFile(fProgram, "the program");
    MinisignSign(fProgram, fKeys);
    ASSERT_TRUE(VerifyCodeSignature(fProgram));
    for (const QString& file : {Signature(), fKeys.publicKeyFile}) {
        const QByteArray contents = ReadTestFile(file);
        for (const SpecialFile kind : kSpecialFiles) {
            SCOPED_TRACE(SpecialFileName(kind));
            const TimeLimit limit(std::string("reading a signature or key that is a ") +
                                  SpecialFileName(kind));
            MakeSpecialFile(kind, file);
            EXPECT_FALSE(VerifyCodeSignature(fProgram)) << file.toStdString();
        }
        RemoveAnyFile(file);
        // Putting the same bytes back makes the check pass again, which shows that the kind of
        // file caused the failures.
        WriteTestFile(file, contents);
        EXPECT_TRUE(VerifyCodeSignature(fProgram));
    }
}

} // namespace
