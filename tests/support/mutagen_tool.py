"""Independent writer and reader of tags in WAV (ID3), FLAC and M4A files, for the tests.

    mutagen_tool.py write-id3 WAV TAGS     TAGS: {"frames": [[id, text...]], "pictures": [...]},
                                           an ID3v2.3 tag with exactly these frames
    mutagen_tool.py write-mp4 M4A TAGS     TAGS: {"atoms": {name: [value...]}, "pictures": [...]}
    mutagen_tool.py dump-id3 WAV COVER     prints the chunk ids and the ID3 frames as stored
    mutagen_tool.py dump-mp4 M4A COVER     prints the top-level boxes and the atoms
    mutagen_tool.py dump-all FILE...       prints, for each WAV, FLAC or M4A file, every field
                                           by the name it is stored under, in stored order, and
                                           every picture: [{"fields": [[name, [text...]]],
                                           "pictures": [{"type", "mime", "desc", "hex"}],
                                           "encodings": [text encodings of the ID3 frames]}]
    mutagen_tool.py write-basic FILE PNG [TITLE ARTIST]
                                           gives a WAV, FLAC or M4A file the PNG as its front
                                           cover, and a title and an artist, each in the
                                           container's usual form (ID3 as mutagen saves it)
    mutagen_tool.py read-basic FILE        prints "title|artist|number of pictures|SHA-1 of the
                                           first picture's bytes"

A picture is {"path": image file, "mime": text, "type": number}; for MP4 "mime" chooses the
PNG or JPEG mark. The dumps write the first picture's bytes to COVER.
"""
import hashlib
import io
import json
import struct
import sys

from mutagen import id3, mp4
from mutagen.flac import FLAC, Picture
from mutagen.wave import WAVE


def riff_chunks(data):
    chunks, at = [], 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4].decode("latin1"), struct.unpack("<I", data[at + 4:at + 8])[0]
        chunks.append((name, data[at + 8:at + 8 + size]))
        at += 8 + size + (size & 1)
    return chunks


def top_level_boxes(data):
    boxes, at = [], 0
    while at + 8 <= len(data):
        size, name = struct.unpack(">I4s", data[at:at + 8])
        boxes.append(name.decode("latin1"))
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        if size < 8:
            break
        at += size
    return boxes


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write_id3(path, wanted):
    audio = WAVE(path)
    if audio.tags is None:
        audio.add_tags()
    # Frames are stored as given (TYER, TDAT and TIME for a date, "(17)" for a genre): they are
    # added after the conversion to ID3v2.3, which would rewrite them.
    audio.tags.update_to_v23()
    for frame_id, *texts in wanted.get("frames", []):
        audio.tags.add(id3.Frames[frame_id](encoding=3, text=texts))
    for n, picture in enumerate(wanted.get("pictures", [])):
        audio.tags.add(id3.APIC(encoding=3, mime=picture["mime"], type=picture["type"],
                                desc=str(n), data=read(picture["path"])))
    audio.save(v2_version=3)


def write_mp4(path, wanted):
    audio = mp4.MP4(path)
    for name, values in wanted.get("atoms", {}).items():
        audio[name] = [tuple(v) if isinstance(v, list) else v for v in values]
    pictures = wanted.get("pictures", [])
    if pictures:
        audio["covr"] = [mp4.MP4Cover(read(p["path"]), mp4.MP4Cover.FORMAT_PNG
                                      if p["mime"] == "image/png" else mp4.MP4Cover.FORMAT_JPEG)
                         for p in pictures]
    audio.save()


def dump_id3(path, cover_out):
    chunks = riff_chunks(read(path))
    tag = next((data for name, data in chunks if name in ("id3 ", "ID3 ")), None)
    frames, version = [], None
    if tag is not None:
        # Untranslated, so the ID3v2.3 date frames show as stored.
        tags = id3.ID3(io.BytesIO(tag), translate=False)
        version = list(tags.version)
        for frame in tags.values():
            entry = {"id": frame.FrameID, "encoding": int(frame.encoding)}
            if frame.FrameID == "APIC":
                entry.update(mime=frame.mime, type=int(frame.type), desc=frame.desc)
                if not any(f["id"] == "APIC" for f in frames):
                    with open(cover_out, "wb") as f:
                        f.write(frame.data)
            else:
                entry["text"] = [str(t) for t in frame.text]
            frames.append(entry)
    return {"chunks": [name for name, _ in chunks], "version": version, "frames": frames}


def dump_mp4(path, cover_out):
    audio = mp4.MP4(path)
    atoms, covers = {}, []
    for name, values in (audio.tags or {}).items():
        if name == "covr":
            covers = [int(c.imageformat) for c in values]
            with open(cover_out, "wb") as f:
                f.write(bytes(values[0]))
        else:
            atoms[name] = [list(v) if isinstance(v, tuple) else str(v) for v in values]
    return {"boxes": top_level_boxes(read(path)), "atoms": atoms, "covr": covers}


def id3_field_name(frame):
    # The frame id, with what tells frames of one id apart: "TXXX:MusicBrainz Album Id",
    # "COMM:description" (a plain comment is "COMM"), "UFID:owner".
    if frame.FrameID in ("TXXX", "WXXX"):
        return frame.FrameID + ":" + frame.desc
    if frame.FrameID in ("COMM", "USLT"):
        return frame.FrameID + (":" + frame.desc if frame.desc else "")
    if frame.FrameID == "UFID":
        return "UFID:" + frame.owner
    return frame.FrameID


def id3_field_values(frame):
    if frame.FrameID == "UFID":
        return [frame.data.decode("utf-8")]
    if frame.FrameID == "USLT":
        return [frame.text]
    if hasattr(frame, "url"):
        return [frame.url]
    return [str(t) for t in frame.text]


def picture_entry(picture_type, mime, desc, data):
    return {"type": int(picture_type), "mime": mime, "desc": desc, "hex": data.hex()}


def dump_all_id3(path):
    tag = next((data for name, data in riff_chunks(read(path)) if name in ("id3 ", "ID3 ")), None)
    fields, pictures, encodings = [], [], []
    if tag is not None:
        for frame in id3.ID3(io.BytesIO(tag), translate=False).values():
            if frame.FrameID == "APIC":
                pictures.append(picture_entry(frame.type, frame.mime, frame.desc, frame.data))
            else:
                fields.append([id3_field_name(frame), id3_field_values(frame)])
            if hasattr(frame, "encoding"):
                encodings.append(int(frame.encoding))
    return {"fields": fields, "pictures": pictures, "encodings": encodings}


def dump_all_flac(path):
    audio = FLAC(path)
    fields = [[name, [value]] for name, value in (audio.tags or [])]
    pictures = [picture_entry(p.type, p.mime, p.desc, p.data) for p in audio.pictures]
    return {"fields": fields, "pictures": pictures, "encodings": []}


def mp4_text(value):
    if isinstance(value, tuple):
        return "/".join(str(v) for v in value)
    if isinstance(value, bytes):
        return value.decode("utf-8")
    return str(value)


def dump_all_mp4(path):
    audio = mp4.MP4(path)
    fields, pictures = [], []
    for name, values in (audio.tags or {}).items():
        if name == "covr":
            mime = {mp4.MP4Cover.FORMAT_JPEG: "image/jpeg", mp4.MP4Cover.FORMAT_PNG: "image/png",
                    12: "image/gif", 27: "image/bmp"}
            pictures = [picture_entry(0, mime.get(c.imageformat, str(int(c.imageformat))), "",
                                      bytes(c)) for c in values]
        else:
            values = values if isinstance(values, list) else [values]
            fields.append([name, [mp4_text(v) for v in values]])
    return {"fields": fields, "pictures": pictures, "encodings": []}


def dump_all(path):
    extension = path.lower().rsplit(".", 1)[-1]
    return {"wav": dump_all_id3, "flac": dump_all_flac, "m4a": dump_all_mp4}[extension](path)


def write_basic(path, png, title=None, artist=None):
    data = read(png)
    extension = path.lower().rsplit(".", 1)[-1]
    if extension == "flac":
        audio = FLAC(path)
        if title is not None:
            audio["title"], audio["artist"] = title, artist
        picture = Picture()
        picture.type, picture.mime, picture.data = 3, "image/png", data
        audio.add_picture(picture)
    elif extension == "m4a":
        audio = mp4.MP4(path)
        if title is not None:
            audio["\xa9nam"], audio["\xa9ART"] = [title], [artist]
        audio["covr"] = [mp4.MP4Cover(data, imageformat=mp4.MP4Cover.FORMAT_PNG)]
    else:
        audio = WAVE(path)
        if audio.tags is None:
            audio.add_tags()
        if title is not None:
            audio.tags.add(id3.TIT2(encoding=3, text=title))
            audio.tags.add(id3.TPE1(encoding=3, text=artist))
        audio.tags.add(id3.APIC(encoding=3, mime="image/png", type=3, desc="Cover", data=data))
    audio.save()


def read_basic(path):
    extension = path.lower().rsplit(".", 1)[-1]
    if extension == "flac":
        audio = FLAC(path)
        title, artist = audio.get("title", [""])[0], audio.get("artist", [""])[0]
        pictures = [p.data for p in audio.pictures]
    elif extension == "m4a":
        audio = mp4.MP4(path)
        title, artist = audio.get("\xa9nam", [""])[0], audio.get("\xa9ART", [""])[0]
        pictures = [bytes(p) for p in audio.get("covr", [])]
    else:
        tags = WAVE(path).tags

        def text(key):
            return str(tags[key].text[0]) if tags and key in tags else ""
        title, artist = text("TIT2"), text("TPE1")
        pictures = [frame.data for frame in tags.getall("APIC")] if tags else []
    digest = hashlib.sha1(pictures[0]).hexdigest() if pictures else ""
    print(title, artist, len(pictures), digest, sep="|")


def main():
    if sys.argv[1] == "dump-all":
        print(json.dumps([dump_all(path) for path in sys.argv[2:]]))
        return
    if sys.argv[1] == "write-basic":
        write_basic(*sys.argv[2:])
        return
    if sys.argv[1] == "read-basic":
        read_basic(sys.argv[2])
        return
    command, path, argument = sys.argv[1:4]
    if command == "write-id3":
        write_id3(path, json.loads(argument))
    elif command == "write-mp4":
        write_mp4(path, json.loads(argument))
    elif command == "dump-id3":
        print(json.dumps(dump_id3(path, argument)))
    elif command == "dump-mp4":
        print(json.dumps(dump_mp4(path, argument)))
    else:
        sys.exit("unknown command " + command)


main()
