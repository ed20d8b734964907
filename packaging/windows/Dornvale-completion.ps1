# PowerShell completion for the Dornvale command line: its verbs, history's subverbs and each
# verb's options, the companions in any letter case, and the profiles and history entries that
# the program itself lists. Load it from the profile:
#   . "$env:ProgramFiles\Tarnwick\Dornvale\Dornvale-completion.ps1"
Register-ArgumentCompleter -Native -CommandName Dornvale, Dornvale.exe, Dornvale-cli, Dornvale-cli.exe -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $program = $commandAst.CommandElements[0].ToString()
    $before = @($commandAst.CommandElements | Select-Object -Skip 1 |
        Where-Object { $_.Extent.EndOffset -lt $cursorPosition -or
            ($_.Extent.EndOffset -eq $cursorPosition -and $wordToComplete -eq '') } |
        ForEach-Object { $_.ToString() })
    if ($wordToComplete -ne '' -and $before.Count -gt 0 -and $before[-1] -eq $wordToComplete) {
        $before = @($before | Select-Object -SkipLast 1)
    }
    $prev = if ($before.Count -gt 0) { $before[-1] } else { '' }
    $words = @()
    $ended = $false
    for ($i = 0; $i -lt $before.Count; $i++) {
        $word = $before[$i]
        if (-not $ended -and $word -in '--as', '--to') { $i++ }
        elseif (-not $ended -and $word -eq '--') { $ended = $true }
        elseif (-not $ended -and $word.StartsWith('-')) { }
        else { $words += $word }
    }
    $verb = if ($words.Count -gt 0) { $words[0].ToLowerInvariant() } else { '' }
    $sub = ''
    if ($verb -eq 'history' -and $words.Count -gt 1 -and
        $words[1].ToLowerInvariant() -in 'show', 'restore', 'keep', 'forget') {
        $sub = $words[1].ToLowerInvariant()
        $words = @($words[0]) + @($words | Select-Object -Skip 2)
    }
    $offer = {
        param([string[]] $candidates)
        # Companions and verbs are taken in any letter case, and so is what was typed.
        $candidates | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
            $text = if ($_ -match "[\s'`"]") { "'" + ($_ -replace "'", "''") + "'" } else { $_ }
            [System.Management.Automation.CompletionResult]::new($text, $_, 'ParameterValue', $_)
        }
    }
    if ($prev -eq '--as') { return }
    # "<number>`t<date>`t<operation>`t<state>" per entry of the history, newest first.
    if ($prev -eq '--to' -or ($sub -ne '' -and $words.Count -eq 2)) {
        $entries = & $program history $words[1] 2>$null | ForEach-Object { ($_ -split "`t")[0] }
        return & $offer $entries
    }
    if (-not $ended -and $wordToComplete.StartsWith('-')) {
        $options = @('--help', '--json', '--box', '--')
        if ($verb -eq '') { $options += '--version' }
        if ($verb -in 'load', 'save', 'delete', 'reset', 'undo', 'redo', 'import' -or
            $sub -in 'restore', 'keep', 'forget') { $options += '--dry-run', '--quiet' }
        if ($verb -in 'delete', 'reset' -or $sub -eq 'forget') { $options += '--yes' }
        switch ($verb) {
            'undo' { $options += '--to' }
            'history' { if ($sub -eq '') { $options += '--verify' } }
            'export' { $options += '--all', '--force' }
            'import' { $options += '--as', '--replace' }
        }
        return & $offer $options
    }
    $all = $before -contains '--all'
    $verbs = 'load', 'save', 'delete', 'reset', 'undo', 'redo', 'list', 'exists', 'history',
        'export', 'import', 'help'
    $subverbs = 'show', 'restore', 'keep', 'forget'
    $companions = 'Kaleth', 'Trennic', 'Morvand', 'Quilby', 'Panodrel'
    if (($verb -eq 'import' -and $words.Count -eq 1) -or ($verb -eq 'export' -and
        (($all -and $words.Count -eq 1) -or $words.Count -eq 3))) {
        return  # the archive: PowerShell's own completion of paths
    }
    switch ($words.Count) {
        0 { return & $offer $verbs }
        1 {
            if ($verb -eq 'help') { return & $offer $verbs }
            if ($verb -eq 'history' -and $sub -eq '') { & $offer $subverbs }
            if (-not $all -and $verb -in 'load', 'save', 'delete', 'reset', 'undo', 'redo',
                'list', 'exists', 'history', 'export') { return & $offer $companions }
        }
        2 {
            if ($verb -eq 'help' -and $words[1] -eq 'history') { return & $offer $subverbs }
            if ($verb -in 'load', 'save', 'delete', 'export', 'exists') {
                # "<Companion>`t<profile>[`t*]" per saved profile.
                $profiles = & $program list $words[1] 2>$null | ForEach-Object { ($_ -split "`t")[1] }
                return & $offer $profiles
            }
        }
    }
}
