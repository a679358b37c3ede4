"""Makes the corpus of bench/compare_outputs.sh: small but odd real sources, the same bytes on
every run (sox in repeatable mode, ffmpeg bit-exact, WAV files written here by hand).

    identity_corpus.py FOLDER

single/   one source each: every WAV form, FLAC depth, rate, channel count and block size the
          tests use, ALAC M4A, tagged files, covers, damaged and cut files, awkward names
images/   album images with their cue sheets (beside them or embedded)
album/    a small album and a stray file, for ReplayGain
tree/     a folder tree with subfolders, a hidden file and a file that is not audio
collide/  one name in three formats
"""
import math
import os
import struct
import subprocess
import sys
import zlib

from mutagen import id3
from mutagen.wave import WAVE

FFMPEG = ["ffmpeg", "-v", "error", "-nostdin", "-y"]
# No encoder name, no time stamps: the same container bytes on every run.
BITEXACT = ["-fflags", "+bitexact", "-flags:a", "+bitexact"]
PCM_GUID_TAIL = b"\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71"


def run(*args):
    """Runs a tool; its warnings (flac's on plain 24-bit WAV files) only shown when it fails."""
    done = subprocess.run(list(args), stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        sys.stderr.buffer.write(done.stderr)
        raise SystemExit(f"{args[0]} failed: {args}")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def sine(rate, channels, seconds, amplitude=0.5):
    """Interleaved samples in [-1, 1], each channel a little apart in phase."""
    frames = round(seconds * rate)
    step = 2 * math.pi * 1000.0 / rate
    return [amplitude * math.sin(step * f + c) for f in range(frames) for c in range(channels)]


def wav_bytes(rate, channels, encoding, samples, mask=None, valid_bits=None):
    """A RIFF WAV: encoding is pcm8, pcm16, pcm24, pcm32 or float32; with a mask the format chunk
    is WAVE_FORMAT_EXTENSIBLE, and valid_bits (at most the container's) fills its high bits."""
    if encoding == "float32":
        bits, data = 32, struct.pack(f"<{len(samples)}f", *samples)
    else:
        bits = int(encoding[3:])
        valid = valid_bits or bits
        scale, shift = 1 << (valid - 1), bits - valid
        ints = [max(-scale, min(scale - 1, round(x * scale))) << shift for x in samples]
        if bits == 8:  # 8-bit WAV samples are unsigned
            data = bytes((v + 128) & 0xFF for v in ints)
        else:
            data = b"".join((v & ((1 << bits) - 1)).to_bytes(bits // 8, "little") for v in ints)
    tag = 3 if encoding == "float32" else 1
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", 0xFFFE if mask is not None else tag, channels, rate,
                      rate * block, block, bits)
    if mask is not None:
        fmt += struct.pack("<HHII", 22, valid_bits or bits, mask, tag) + PCM_GUID_TAIL
    body = b"WAVEfmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data))
    return b"RIFF" + struct.pack("<I", len(body) + len(data)) + body + data


def make_wav(path, rate, channels, encoding, seconds=0.5, mask=None, valid_bits=None):
    write(path, wav_bytes(rate, channels, encoding, sine(rate, channels, seconds), mask,
                          valid_bits))
    return path


def chunks_of(riff):
    """The chunks after the RIFF header: (id, offset of the chunk, size)."""
    chunks, at = [], 12
    while at + 8 <= len(riff):
        size = struct.unpack_from("<I", riff, at + 4)[0]
        chunks.append((riff[at:at + 4], at, size))
        at += 8 + size + (size & 1)
    return chunks


def to_rf64(wav, out, form=b"RF64"):
    """The same WAV in the form for audio past 4 GiB: the sizes in a ds64 chunk."""
    riff = bytearray(read(wav))
    data_size = 0
    for name, at, size in chunks_of(riff):
        if name == b"data":
            data_size = size
            riff[at + 4:at + 8] = b"\xFF\xFF\xFF\xFF"
    rest = bytes(riff[12:])
    ds64 = struct.pack("<QQQI", 4 + 36 + len(rest), data_size, 0, 0)
    write(out, form + b"\xFF\xFF\xFF\xFFWAVEds64" + struct.pack("<I", len(ds64)) + ds64 + rest)


def add_riff_info(wav, fields):
    """A LIST/INFO chunk before the data chunk, as recorders write their tags."""
    body = b"INFO"
    for key, text in fields:
        value = text.encode() + b"\0"
        body += key + struct.pack("<I", len(value)) + value + (b"\0" if len(value) & 1 else b"")
    riff = read(wav)
    at = riff.find(b"data")
    riff = riff[:at] + b"LIST" + struct.pack("<I", len(body)) + body + riff[at:]
    write(wav, riff[:4] + struct.pack("<I", len(riff) - 8) + riff[8:])


def png(width, height):
    """A small RGB gradient, a valid PNG."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + b"".join(bytes((x * 16 % 256, y * 16 % 256, 128))
                                     for x in range(width)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def garbage(size):
    state, out = 12345, bytearray()
    for _ in range(size):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(state >> 24)
    return bytes(out)


def edit(path, change):
    data = bytearray(read(path))
    change(data)
    write(path, bytes(data))


def flip(data, at, count):
    for i in range(at, at + count):
        data[i] ^= 0x5A


def flac(wav, out, *options):
    run("flac", "--silent", "--force", "--channel-map=none", *options, "-o", out, wav)
    return out


def pink(out, rate, bits, seconds, channels=2, vol="0.25"):
    run("sox", "-R", "-n", "-r", str(rate), "-b", str(bits), "-c", str(channels), out, "synth",
        str(seconds), "pinknoise", "vol", vol)
    return out


def alac(source, out, *options):
    run(*FFMPEG, "-i", "file:" + source, *options, "-map", "0:a", "-c:a", "alac", *BITEXACT,
        "file:" + out)
    return out


# FLAC frames with a variable block size: libFLAC writes fixed ones only, so each block is
# encoded alone (one frame per file) and the frames are joined with their headers rewritten to
# count samples rather than frames.

def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def flac_utf8(value):
    if value < 0x80:
        return bytes([value])
    count = 2
    while value >= 1 << (5 * count + 1):
        count += 1
    out = [0x80 | (value >> (6 * i) & 0x3F) for i in range(count - 1)][::-1]
    return bytes([((0xFF << (8 - count)) & 0xFF) | (value >> (6 * (count - 1)))] + out)


def metadata_end(stream):
    at = 4
    while True:
        last, size = stream[at] & 0x80, int.from_bytes(stream[at + 1:at + 4], "big")
        at += 4 + size
        if last:
            return at


def variable_block_flac(folder, out, rate, sizes):
    samples = sine(rate, 2, sum(sizes) / rate)
    whole = flac(make_wav(f"{folder}/vb.wav", rate, 2, "pcm16", sum(sizes) / rate),
                 f"{folder}/vb.flac", "--no-seektable", "--no-padding")
    frames, start = [], 0
    for size in sizes:
        piece = f"{folder}/vb_piece.wav"
        write(piece, wav_bytes(rate, 2, "pcm16", samples[2 * start:2 * (start + size)]))
        stream = read(flac(piece, f"{folder}/vb_piece.flac", "--lax", f"--blocksize={size}",
                           "--no-seektable", "--no-padding"))
        frame = stream[metadata_end(stream):-2]
        code, rate_code = frame[2] >> 4, frame[2] & 0x0F
        at = 4 + 1  # the frame number 0 is one byte
        at += {6: 1, 7: 2}.get(code, 0) + {12: 1, 13: 2, 14: 2}.get(rate_code, 0)
        header = bytes([0xFF, 0xF9, frame[2], frame[3]]) + flac_utf8(start) + frame[5:at]
        header += bytes([crc8(header)])
        body = header + frame[at + 1:]
        frames.append(body + crc16(body).to_bytes(2, "big"))
        start += size
    stream = bytearray(read(whole))
    info = stream[8:42]
    info[0:4] = struct.pack(">HH", min(sizes), max(sizes))
    info[4:10] = min(map(len, frames)).to_bytes(3, "big") + max(map(len, frames)).to_bytes(3, "big")
    write(out, b"fLaC" + bytes([0x80, 0, 0, 34]) + bytes(info) + b"".join(frames))
    for name in ("vb.wav", "vb.flac", "vb_piece.wav", "vb_piece.flac"):
        os.remove(f"{folder}/{name}")


def cue_sheet(image, tracks, album="Identity Album", extra=""):
    lines = ['REM GENRE "Test"', "REM DATE 2020", 'PERFORMER "Bench Band"', f'TITLE "{album}"',
             f'FILE "{image}" WAVE']
    for number, (title, index) in enumerate(tracks, 1):
        lines += [f"  TRACK {number:02d} AUDIO", f'    TITLE "{title}"', f"    INDEX 01 {index}"]
    return "\n".join(lines) + "\n" + extra


TRACKS = [("First", "00:00:00"), ("Second / with a slash", "00:02:00"), ("Third", "00:04:37")]


def make_single(d):
    w = lambda name: f"{d}/{name}"
    # The benchmark's signals, a few seconds each.
    pink(w("pink_44k16.wav"), 44100, 16, 3)
    pink(w("pink_96k24.flac"), 96000, 24, 3)
    pink(w("pink_96k24.wav"), 96000, 24, 3)
    for channels in range(1, 9):
        make_wav(w(f"wav_{channels}ch_16.wav"), 48000, channels, "pcm16")
    for encoding in ("pcm8", "pcm24", "pcm32", "float32"):
        make_wav(w(f"wav_2ch_{encoding}.wav"), 48000, 2, encoding)
    for rate in (8000, 22050, 44100, 88200, 96000, 192000):
        make_wav(w(f"wav_{rate}_24.wav"), rate, 2, "pcm24")
    make_wav(w("wav_44100_16_cd.wav"), 44100, 2, "pcm16")
    for name, channels, encoding, mask in (("2ch_16", 2, "pcm16", 0x3), ("4ch_24", 4, "pcm24", 0x33),
                                           ("6ch_24", 6, "pcm24", 0x3F),
                                           ("6ch_side_24", 6, "pcm24", 0x60F),
                                           ("8ch_24", 8, "pcm24", 0x63F),
                                           ("2ch_float", 2, "float32", 0x3)):
        make_wav(w(f"wavext_{name}.wav"), 48000, channels, encoding, mask=mask)
    values = [round(x * 8388608.0) / 8388608.0 for x in sine(48000, 2, 0.5)]
    write(w("wav_float_24bit_values.wav"), wav_bytes(48000, 2, "float32", values))
    info = [(b"INAM", "Field take"), (b"IART", "The Recorder"), (b"IPRD", "Sessions"),
            (b"ICRD", "2021-03-04"), (b"IPRT", "9"), (b"ITRK", "4")]
    to_rf64(make_wav(w("tmp.wav"), 44100, 2, "pcm16"), w("rf64_44100_16.wav"))
    make_wav(w("tmp.wav"), 48000, 2, "pcm24")
    add_riff_info(w("tmp.wav"), info)
    to_rf64(w("tmp.wav"), w("rf64_24_info.wav"))
    to_rf64(make_wav(w("tmp.wav"), 48000, 2, "pcm24"), w("bw64_24.wav"), b"BW64")
    run(*FFMPEG, "-i", "file:" + w("tmp.wav"), "-c:a", "copy", "-rf64", "always", *BITEXACT,
        "file:" + w("rf64_ffmpeg.wav"))
    make_wav(w("wav_info_own.wav"), 48000, 2, "pcm16")
    add_riff_info(w("wav_info_own.wav"), info)
    run(*FFMPEG, "-i", "file:" + w("tmp.wav"), "-c:a", "copy", "-metadata", "title=Ffmpeg take",
        "-metadata", "artist=The Muxer", "-metadata", "album=Chunks", "-metadata", "track=7",
        "-metadata", "date=2019", *BITEXACT, "file:" + w("wav_info_ffmpeg.wav"))
    make_wav(w("wav_id3.wav"), 48000, 2, "pcm16")
    add_riff_info(w("wav_id3.wav"), info)
    tagged = WAVE(w("wav_id3.wav"))
    tagged.add_tags()
    tagged.tags.add(id3.TIT2(encoding=1, text="Tagged title"))
    tagged.tags.add(id3.TPE1(encoding=1, text="Tagged artist"))
    tagged.tags.add(id3.APIC(encoding=0, mime="image/png", type=3, desc="", data=png(8, 8)))
    tagged.save(v2_version=3)
    make_wav(w("wav_cut_data.wav"), 44100, 2, "pcm16")
    edit(w("wav_cut_data.wav"), lambda b: b.__delitem__(slice(len(b) - 1000, None)))
    make_wav(w("wav_cut_in_header.wav"), 44100, 2, "pcm24")
    edit(w("wav_cut_in_header.wav"), lambda b: b.__delitem__(slice(30, None)))
    make_wav(w("wav_no_channels.wav"), 44100, 2, "pcm24")
    edit(w("wav_no_channels.wav"), lambda b: b.__setitem__(slice(22, 24), b"\0\0"))
    write(w("wav_empty.wav"), b"")
    write(w("wav_garbage.wav"), garbage(4096))
    make_wav(w("tmp.wav"), 48000, 2, "pcm16")
    run("sox", "-R", w("tmp.wav"), "-t", "w64", w("wav_w64_named.wav"))
    for name, encoding in (("ms_adpcm", "ms-adpcm"), ("ima_adpcm", "ima-adpcm"),
                           ("a_law", "a-law"), ("mu_law", "u-law")):
        run("sox", "-R", w("tmp.wav"), "-e", encoding, w(f"wav_{name}.wav"))
    run(*FFMPEG, "-i", "file:" + w("tmp.wav"), "-c:a", "libmp3lame", "-f", "wav", *BITEXACT,
        "file:" + w("wav_mp3_inside.wav"))
    run("sox", "-R", "-n", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "64",
        w("wav_float64.wav"), "synth", "0.5", "sine", "1000", "vol", "0.4")

    # FLAC: every depth from 4 to 32 bits (those that are not whole bytes from the valid bits of
    # an extensible WAV), channels, rates, block sizes, seek tables, tags, covers.
    for bits, container in ((4, 8), (8, 8), (12, 16), (16, 16), (20, 24), (24, 24), (32, 32)):
        extensible = 0x3 if bits != container else None
        make_wav(w("tmp.wav"), 48000, 2, f"pcm{container}", mask=extensible, valid_bits=bits)
        flac(w("tmp.wav"), w(f"flac_{bits}bit.flac"), *(["--lax"] if bits == 4 else []))
    for channels in range(1, 9):
        flac(make_wav(w("tmp.wav"), 48000, channels, "pcm16"), w(f"flac_{channels}ch_16.flac"))
    flac(make_wav(w("tmp.wav"), 48000, 8, "pcm24"), w("flac_8ch_24.flac"))
    for rate in (8000, 22050, 88200, 96000, 192000):
        flac(make_wav(w("tmp.wav"), rate, 2, "pcm24"), w(f"flac_{rate}_24.flac"))
    flac(make_wav(w("tmp.wav"), 44100, 2, "pcm16"), w("flac_44100_16.flac"))
    make_wav(w("tmp.wav"), 44100, 2, "pcm16", 2.0)
    flac(w("tmp.wav"), w("flac_block_16.flac"), "--blocksize=16")
    flac(w("tmp.wav"), w("flac_block_4608.flac"), "--blocksize=4608")
    flac(w("tmp.wav"), w("flac_block_65535.flac"), "--blocksize=65535", "--lax")
    flac(w("tmp.wav"), w("flac_no_seektable.flac"), "--no-seektable")
    flac(w("tmp.wav"), w("flac_dense_seektable.flac"), "-S", "100x")
    flac(w("tmp.wav"), w("flac_no_md5.flac"))
    edit(w("flac_no_md5.flac"), lambda b: b.__setitem__(slice(8 + 18, 8 + 34), bytes(16)))
    variable_block_flac(d, w("flac_variable_blocks.flac"), 44100,
                        [4096, 1152, 576, 4608, 192, 2000, 256, 1000, 4608, 3000, 1024, 550])
    tags = ["--tag=TITLE=Tagged Title", "--tag=ARTIST=Ärtist Ünïcode", "--tag=ALBUM=Tag Album",
            "--tag=ALBUMARTIST=Various", "--tag=TRACKNUMBER=3", "--tag=TRACKTOTAL=12",
            "--tag=DISCNUMBER=1", "--tag=DATE=2018-05-06", "--tag=GENRE=Field",
            "--tag=COMMENT=a comment", "--tag=MOOD=calm", "--tag=ARTIST=Second Artist"]
    make_wav(w("tmp.wav"), 48000, 2, "pcm24")
    flac(w("tmp.wav"), w("flac_tagged.flac"), *tags)
    write(w("cover.png"), png(16, 16))
    write(w("back.png"), png(4, 4))
    flac(w("tmp.wav"), w("flac_cover.flac"), *tags, f"--picture=3|image/png|front|16x16x24|{w('cover.png')}",
         f"--picture=4|image/png|back|4x4x24|{w('back.png')}")
    # The reference encoder names an extensible WAV's layout in a comment of its own.
    make_wav(w("tmp.wav"), 48000, 6, "pcm24", mask=0x3F)
    run("flac", "--silent", "--force", "-o", w("flac_ext_6ch.flac"), w("tmp.wav"))
    make_wav(w("tmp.wav"), 48000, 2, "pcm16", mask=0x3)
    run("flac", "--silent", "--force", "-o", w("flac_ext_2ch.flac"), w("tmp.wav"))

    # Damaged, cut and inconsistent FLAC files.
    make_wav(w("tmp.wav"), 44100, 2, "pcm16")
    for name in ("damaged", "cut", "wrong_md5", "fewer_frames_declared", "wrong_channels",
                 "wrong_depth", "id3v1_after_frames", "bad_streaminfo"):
        flac(w("tmp.wav"), w(f"flac_{name}.flac"))
    edit(w("flac_damaged.flac"), lambda b: flip(b, len(b) // 2, 40))
    edit(w("flac_cut.flac"), lambda b: b.__delitem__(slice(len(b) * 2 // 3, None)))
    edit(w("flac_wrong_md5.flac"), lambda b: b.__setitem__(8 + 18, b[8 + 18] ^ 0x7F))

    def halve_total(b):
        total = int.from_bytes(b[8 + 14:8 + 18], "big") // 2
        b[8 + 14:8 + 18] = total.to_bytes(4, "big")
    edit(w("flac_fewer_frames_declared.flac"), halve_total)
    edit(w("flac_wrong_channels.flac"), lambda b: b.__setitem__(8 + 12, b[8 + 12] & 0xF1))

    def depth_24(b):
        b[8 + 13] = (b[8 + 13] & 0x0F) | (7 << 4)
        b[8 + 12] |= 0x01
    edit(w("flac_wrong_depth.flac"), depth_24)
    edit(w("flac_id3v1_after_frames.flac"), lambda b: b.extend(b"TAG" + bytes(125)))
    edit(w("flac_bad_streaminfo.flac"), lambda b: b.__setitem__(slice(8, 42), b"\xFF" * 34))
    first = flac(make_wav(w("tmp.wav"), 44100, 2, "pcm16"), w("first.flac"))
    second = flac(make_wav(w("tmp.wav"), 48000, 2, "pcm16"), w("second.flac"))
    write(w("flac_joined_streams.flac"), read(first) + read(second))
    os.remove(first)
    os.remove(second)
    write(w("flac_empty.flac"), b"")
    write(w("flac_garbage.flac"), garbage(4096))

    # ALAC in M4A from ffmpeg: 16 and 24 bits, 1, 2 and 6 channels, tags, a cover, damage.
    for bits in (16, 24):
        for channels in (1, 2, 6):
            make_wav(w("tmp.wav"), 48000, channels, f"pcm{bits}")
            alac(w("tmp.wav"), w(f"alac_{bits}_{channels}ch.m4a"))
    make_wav(w("tmp.wav"), 44100, 2, "pcm16")
    metadata = ["-metadata", "title=M4A Title", "-metadata", "artist=M4A Ärtist", "-metadata",
                "album=M4A Album", "-metadata", "track=2/9", "-metadata", "date=2017",
                "-metadata", "genre=Test", "-metadata", "comment=from ffmpeg"]
    alac(w("tmp.wav"), w("alac_tagged.m4a"), *metadata)
    run(*FFMPEG, "-i", "file:" + w("tmp.wav"), "-i", "file:" + w("cover.png"), "-map", "0:a",
        "-map", "1:v", "-c:a", "alac", "-c:v", "copy", "-disposition:v", "attached_pic",
        *metadata, *BITEXACT, "file:" + w("alac_cover.m4a"))
    for name in ("32bit", "damaged", "config_zeroed", "cut"):
        alac(w("tmp.wav"), w(f"alac_{name}.m4a"))

    def depth_32(b):
        box = b.find(b"alac", b.find(b"alac") + 4)
        b[box + 4 + 4 + 4 + 1] = 32
    edit(w("alac_32bit.m4a"), depth_32)
    edit(w("alac_damaged.m4a"), lambda b: flip(b, b.find(b"mdat") + 2000, 40))

    def zero_config(b):
        box = b.find(b"alac", b.find(b"alac") + 4)
        b[box + 4:box + 28] = bytes(24)
    edit(w("alac_config_zeroed.m4a"), zero_config)
    edit(w("alac_cut.m4a"), lambda b: b.__delitem__(slice(len(b) // 2, None)))
    run(*FFMPEG, "-i", "file:" + w("tmp.wav"), "-c:a", "aac", *BITEXACT, "file:" + w("aac.m4a"))
    write(w("m4a_empty.m4a"), b"")
    write(w("m4a_garbage.m4a"), garbage(4096))

    # Names a shell or a tool might take for something else.
    make_wav(w("it's \"quoted\" `x`.wav"), 44100, 2, "pcm24")
    make_wav(w("-leading-dash.wav"), 44100, 2, "pcm24")
    flac(make_wav(w("tmp.wav"), 44100, 2, "pcm24"), w("-leading-dash.flac"))
    flac(w("tmp.wav"), os.fsdecode(os.fsencode(d) + b"/caf\xe9 \xff\xfe.flac"))
    for name in ("tmp.wav", "cover.png", "back.png"):
        os.remove(w(name))


def make_images(d):
    os.makedirs(f"{d}/flac_cue")
    pink(f"{d}/flac_cue/album.wav", 44100, 16, 6)
    flac(f"{d}/flac_cue/album.wav", f"{d}/flac_cue/album.flac")
    os.replace(f"{d}/flac_cue/album.wav", f"{d}/album.wav")
    write(f"{d}/flac_cue/album.cue", cue_sheet("album.flac", TRACKS).encode())
    # A WAV image whose sheet is Latin-1 with CRLF line ends, as older rippers wrote them.
    os.makedirs(f"{d}/wav_cue")
    os.replace(f"{d}/album.wav", f"{d}/wav_cue/album.wav")
    latin = cue_sheet("album.wav", [("Café", "00:00:00"), ("Ünïcode Straße", "00:03:10")],
                      "Àlbum Lätin")
    write(f"{d}/wav_cue/album.cue", latin.replace("\n", "\r\n").encode("latin-1"))
    os.makedirs(f"{d}/flac_embedded")
    sheet = f"{d}/embedded.cue"
    write(sheet, cue_sheet("album.wav", TRACKS).encode())
    flac(f"{d}/wav_cue/album.wav", f"{d}/flac_embedded/block.flac", f"--cuesheet={sheet}",
         "--tag=ALBUM=Embedded Block")
    flac(f"{d}/wav_cue/album.wav", f"{d}/flac_embedded/tag.flac", f"--tag-from-file=CUESHEET={sheet}",
         "--tag=ALBUM=Embedded Tag")
    os.remove(sheet)


def make_album(d):
    os.makedirs(d)
    for number, (vol, album) in enumerate((("0.25", "Alpha"), ("0.1", "Alpha"), ("0.4", "Alpha"),
                                           ("0.3", "Beta")), 1):
        pink(f"{d}/tmp.wav", 44100, 16, 2, vol=vol)
        flac(f"{d}/tmp.wav", f"{d}/track{number}.flac", f"--tag=ALBUM={album}",
             f"--tag=TITLE=Track {number}", f"--tag=TRACKNUMBER={number}")
    pink(f"{d}/tmp.wav", 48000, 24, 2, vol="0.2")
    alac(f"{d}/tmp.wav", f"{d}/track5.m4a", "-metadata", "album=Alpha", "-metadata",
         "title=Track 5")
    pink(f"{d}/stray.wav", 44100, 16, 1, vol="0.5")
    os.remove(f"{d}/tmp.wav")


def make_tree(d):
    os.makedirs(f"{d}/sub/deeper")
    os.makedirs(f"{d}/empty")
    make_wav(f"{d}/top.wav", 48000, 2, "pcm24")
    make_wav(f"{d}/.hidden.wav", 48000, 2, "pcm16")
    flac(make_wav(f"{d}/sub/tmp.wav", 96000, 2, "pcm24"), f"{d}/sub/middle.flac")
    alac(f"{d}/sub/tmp.wav", f"{d}/sub/deeper/bottom.m4a")
    os.remove(f"{d}/sub/tmp.wav")
    make_wav(f"{d}/sub/deeper/bottom.WAV", 22050, 1, "pcm16")
    write(f"{d}/sub/notes.txt", b"not audio\n")


def make_collide(d):
    os.makedirs(d)
    make_wav(f"{d}/song.wav", 48000, 2, "pcm24")
    flac(make_wav(f"{d}/tmp.wav", 44100, 2, "pcm16"), f"{d}/song.flac")
    alac(f"{d}/tmp.wav", f"{d}/song.m4a")
    os.remove(f"{d}/tmp.wav")


def main():
    root = sys.argv[1]
    os.makedirs(f"{root}/single")
    make_single(f"{root}/single")
    make_images(f"{root}/images")
    make_album(f"{root}/album")
    make_tree(f"{root}/tree")
    make_collide(f"{root}/collide")


main()
