#include "about/licence_package.h"

namespace {

QString mitLicence(const QString &copyright)
{
    return copyright + QStringLiteral(
        "\n\nPermission is hereby granted, free of charge, to any person obtaining a copy of this "
        "software and associated documentation files (the \"Software\"), to deal in the Software "
        "without restriction, including without limitation the rights to use, copy, modify, merge, "
        "publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons "
        "to whom the Software is furnished to do so, subject to the following conditions:\n\n"
        "The above copyright notice and this permission notice shall be included in all copies or "
        "substantial portions of the Software.\n\n"
        "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, "
        "INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR "
        "PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE "
        "FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR "
        "OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER "
        "DEALINGS IN THE SOFTWARE.");
}

// The two-clause BSD licence, word for word.
QString bsd2Licence(const QString &copyright)
{
    return copyright + QStringLiteral(
        "\n\nRedistribution and use in source and binary forms, with or without modification, are "
        "permitted provided that the following conditions are met:\n\n"
        "1. Redistributions of source code must retain the above copyright notice, this list of "
        "conditions and the following disclaimer.\n"
        "2. Redistributions in binary form must reproduce the above copyright notice, this list of "
        "conditions and the following disclaimer in the documentation and/or other materials "
        "provided with the distribution.\n\n"
        "THIS SOFTWARE IS PROVIDED BY THE AUTHOR ``AS IS'' AND ANY EXPRESS OR IMPLIED WARRANTIES, "
        "INCLUDING, BUT NOT LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A "
        "PARTICULAR PURPOSE ARE DISCLAIMED. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY DIRECT, "
        "INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT "
        "LIMITED TO, PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR "
        "BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN CONTRACT, "
        "STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE "
        "USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.");
}

// The version goes into the text twice, once in the sentence and once as the end of the file path:
// "2.1" gives "version 2.1" and a path ending in LGPL-2.1. It must therefore be written exactly as
// in the Debian file name. The notice also tells the reader that the application links the library
// dynamically, so this helper fits only libraries that are linked that way.
QString lgplNotice(const QString &copyright, const QString &version)
{
    // Neighbouring literals are joined before any + is applied, so each + here has a QString on
    // its left.
    return copyright + u"\n\nThis library is free software; you can redistribute it and/or modify "
           u"it under the terms of the GNU Lesser General Public License version " + version
         + u" as published by the Free Software Foundation. It is distributed in the hope that it "
           u"will be useful, but WITHOUT ANY WARRANTY; without even the implied warranty of "
           u"MERCHANTABILITY or FITNESS FOR A PARTICULAR PURPOSE. The application links it "
           u"dynamically, so it can be replaced by a modified version. The full licence text is in "
           u"/usr/share/common-licenses/LGPL-" + version + u" on Debian systems.";
}

QString apacheNotice(const QString &copyright)
{
    return copyright + QStringLiteral(
        "\n\nLicensed under the Apache License, Version 2.0 (the \"License\"); you may not use "
        "this file except in compliance with the License. You may obtain a copy of the License at "
        "http://www.apache.org/licenses/LICENSE-2.0 (on Debian systems also in "
        "/usr/share/common-licenses/Apache-2.0). Unless required by applicable law or agreed to in "
        "writing, software distributed under the License is distributed on an \"AS IS\" BASIS, "
        "WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied.");
}

} // namespace

// The reference stays valid until the program's static objects are destroyed, so callers may
// iterate over it without copying.
const QList<LicencePackage> &licensesList()
{
    // A function-local static is built once, on the first call, and C++ makes that initialisation
    // thread-safe. The entries are filled by position: name, description, homepage, repository,
    // authors, version, licence. Several neighbouring fields are strings, so two swapped values
    // would still compile. std::nullopt marks a homepage or repository that is not given, and the
    // three flags at the end of the struct keep their defaults. The version strings are typed in
    // here, not read from the libraries, so they need updating by hand. Cards appear in the order
    // of this list, and the name also becomes part of a card's object name.
    static const QList<LicencePackage> list = {
        {QStringLiteral("Qt"), QStringLiteral("Cross-platform application and UI framework"),
         QStringLiteral("https://www.qt.io"), QStringLiteral("https://code.qt.io"),
         {QStringLiteral("The Qt Company Ltd. and other contributors")}, QStringLiteral("6"),
         lgplNotice(QStringLiteral("Copyright (C) The Qt Company Ltd. and other contributors."),
                    QStringLiteral("3"))},
        {QStringLiteral("qcoro"), QStringLiteral("C++ coroutines for Qt"),
         QStringLiteral("https://qcoro.dvratil.cz"), QStringLiteral("https://github.com/qcoro/qcoro"),
         {QStringLiteral("Daniel Vrátil")}, QStringLiteral("0.8"),
         mitLicence(QStringLiteral("Copyright (c) 2021 Daniel Vrátil <dvratil@kde.org>"))},
        {QStringLiteral("nlohmann_json"), QStringLiteral("JSON for Modern C++"),
         QStringLiteral("https://json.nlohmann.me"), QStringLiteral("https://github.com/nlohmann/json"),
         {QStringLiteral("Niels Lohmann")}, QStringLiteral("3"),
         mitLicence(QStringLiteral("Copyright (c) 2013-2022 Niels Lohmann <http://nlohmann.me>"))},
        {QStringLiteral("openssl"), QStringLiteral("TLS and cryptography toolkit"),
         QStringLiteral("https://www.openssl.org"), QStringLiteral("https://github.com/openssl/openssl"),
         {QStringLiteral("The OpenSSL Project Authors")}, QStringLiteral("3"),
         apacheNotice(QStringLiteral("Copyright (c) 1998-2023 The OpenSSL Project Authors."))},
        {QStringLiteral("qtkeychain"), QStringLiteral("Platform-independent access to the system's "
                                                      "secret store"),
         std::nullopt, QStringLiteral("https://github.com/frankosterfeld/qtkeychain"),
         {QStringLiteral("Frank Osterfeld")}, QStringLiteral("0.13"),
         bsd2Licence(QStringLiteral("Copyright (C) 2011-2015 Frank Osterfeld "
                                    "<frank.osterfeld@gmail.com>"))},
        {QStringLiteral("gstreamer"), QStringLiteral("Multimedia framework (calls' audio)"),
         QStringLiteral("https://gstreamer.freedesktop.org"), std::nullopt,
         {QStringLiteral("The GStreamer developers")}, QStringLiteral("1.22"),
         lgplNotice(QStringLiteral("Copyright (C) the GStreamer developers."), QStringLiteral("2.1"))},
        {QStringLiteral("libnice"), QStringLiteral("ICE connectivity of the calls' audio"),
         QStringLiteral("https://libnice.freedesktop.org"), std::nullopt,
         {QStringLiteral("Collabora Ltd."), QStringLiteral("Nokia Corporation")},
         QStringLiteral("0.1"),
         lgplNotice(QStringLiteral("Copyright (C) 2006-2013 Collabora Ltd.\n"
                                   "Copyright (C) 2006-2010 Nokia Corporation.\n"
                                   "libnice is licensed under both the Mozilla Public License "
                                   "version 1.1 and the GNU Lesser General Public License version "
                                   "2.1; it is used here under the latter."),
                    QStringLiteral("2.1"))},
        {QStringLiteral("libpulse"), QStringLiteral("PulseAudio client library (sound devices)"),
         QStringLiteral("https://www.freedesktop.org/wiki/Software/PulseAudio/"), std::nullopt,
         {QStringLiteral("Lennart Poettering"), QStringLiteral("Pierre Ossman")},
         QStringLiteral("16"),
         lgplNotice(QStringLiteral("Copyright (C) 2004-2009 Lennart Poettering\n"
                                   "Copyright (C) 2006-2007 Pierre Ossman <ossman@cendio.se> for "
                                   "Cendio AB"),
                    QStringLiteral("2.1"))},
        {QStringLiteral("Open Sans"), QStringLiteral("Font family"), std::nullopt, std::nullopt,
         {QStringLiteral("Google Corporation")}, QStringLiteral("1.10"),
         apacheNotice(QStringLiteral("Digitized data copyright (c) 2010-2011, Google Corporation."))},
        {QStringLiteral("Roboto"), QStringLiteral("Font family"), std::nullopt, std::nullopt,
         {QStringLiteral("Google Inc.")}, QStringLiteral("2"),
         apacheNotice(QStringLiteral("Copyright 2015 Google Inc."))},
    };
    // Returns the shared list itself; its const type keeps callers from changing what later calls
    // see.
    return list;
}

// Only the first character changes and the rest is kept as written, so "qcoro" becomes "Qcoro" and
// "nlohmann_json" becomes "Nlohmann_json", while "Open Sans" stays the same. The result is for
// display; the stored name is not altered.
QString licenceTitle(const QString &name)
{
    if (name.isEmpty())
        return name;
    return name.left(1).toUpper() + name.mid(1);
}
